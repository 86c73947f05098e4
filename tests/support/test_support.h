// Helpers shared by the tests: CSIB fixtures written from a description, method blocks
// encoded from f64 values, and a record holder that releases its record.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "engine/base/coordinate_system_record.h"
#include "engine/base/csib_writer.h"

namespace vorex_test {

// The CSIB for the description, or an empty vector when writing it fails.
std::vector<uint8_t> csibBytes(const vorex::CsibDescription& description);

// A block view of bytes (they must outlive the description that holds it).
vorex::CsibBlock csibBlock(const std::vector<uint8_t>& bytes);

// f64 values encoded one after the other, byte-reversed when swapBytes is 1.
std::vector<uint8_t> f64Bytes(std::initializer_list<double> values, uint8_t swapBytes);

struct RecordReleaser {
    void operator()(vorex::CoordinateSystemRecord* record) const;
};
using RecordPtr = std::unique_ptr<vorex::CoordinateSystemRecord, RecordReleaser>;

// readCsib into a holder; the holder stays empty on failure.
vorex::EngineStatus readRecord(const std::vector<uint8_t>& bytes, RecordPtr* record);

}  // namespace vorex_test
