// Reading a CSIB into a new coordinate-system record.
#pragma once

#include <cstdint>

#include "engine/base/coordinate_system_record.h"

namespace vorex {

// Reads the CSIB bytes into a new, complete record owned by the caller (free it with
// releaseRecord). On failure *record is not written and nothing stays allocated.
// A CSIB that ends before its fields do is refused with kStatusBadCsib.
EngineStatus readCsib(CoordinateSystemRecord** record /* OUT */, const uint8_t* bytes,
                      uint32_t size);

// The built-in default CSIB (138 bytes): WGS-84, no datum shift, no projection, no
// vertical model, no adjustments, no valid range.
constexpr uint32_t kDefaultCsibSize = 138;
extern const uint8_t kDefaultCsib[kDefaultCsibSize];

// The magic that starts every CSIB.
constexpr char kCsibMagic[8] = {'K', 'V', 'R', ' ', 'C', 'S', 'I', 'B'};

}  // namespace vorex
