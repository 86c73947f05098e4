// Seeds of the grid importers' fuzz target: small GTX geoid grids and NTv2 shift files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// GTX grids (one with a node without data, one around the whole circle of longitude) and
// NTv2 files (seconds, minutes and degrees, both byte orders, a parent with a child
// sub-file), each named by its file name.
std::vector<std::pair<std::string, std::vector<uint8_t>>> gridImportSeeds();
