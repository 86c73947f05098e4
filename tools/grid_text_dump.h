// Grid files as text for the vorex tool: the header as the engine loads it, and the node
// values read in the file's storage order, converted and scaled as the engine converts
// them when they enter its node window.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vorex_tool {

// A grid file loaded by the engine, with every node value.
struct GridFileContent {
    std::string gridName;
    uint64_t fileSize = 0;
    double minY = 0, maxY = 0, minX = 0, maxX = 0;
    double spacingY = 0, spacingX = 0;
    int32_t countY = 0, countX = 0;
    double noDataValue = 0, valueDivisor = 0;
    bool scaled = false, noDataCheck = false, noLongitudeWrap = false;
    bool columnMajor = false, wgs84Referenced = false;
    bool xDescending = false, yDescending = false, bigEndian = false;
    uint32_t method = 0;
    int16_t order = 0;
    uint32_t valueType = 0;
    uint8_t elementSize = 0;
    std::vector<double> nodes;  // node (i, j) at j * countX + i, converted and scaled
};

// Loads the grid file at path with the engine's loader (which checks the header against the
// file) and, when withNodes is set, reads every node. false with *problem set (the engine's
// status and what it means when the loader refuses the file).
bool readGridFileContent(const std::string& path, bool withNodes,
                         GridFileContent* content /* OUT */, std::string* problem /* OUT */);

// Names of the header choices, for the text forms.
const char* gridMethodName(uint32_t method);
const char* gridValueTypeName(uint32_t valueType);
std::string gridStorageOrderName(const GridFileContent& content);

// The header, one field a line ("  label  value").
void writeGridHeaderText(std::FILE* out, const std::string& path, const GridFileContent& content);

// The header, then the nodes as a map: one line per row of constant Y from north to south,
// each from west to east, preceded by its Y; 17 significant digits.
void writeGridDumpText(std::FILE* out, const std::string& path, const GridFileContent& content);

// One line per node, "Y X value" at 17 significant digits, Y ascending, X ascending within
// each Y; nodes holding the no-data value are left out when skipNoData is set.
void writeGridExportText(std::FILE* out, const GridFileContent& content, bool skipNoData);

}  // namespace vorex_tool
