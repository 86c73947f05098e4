// Grid files as text: the engine's loader for the header, the file's bytes for the nodes.
#include "tools/grid_text_dump.h"

#include <cmath>

#include "engine/grid/grid_file.h"
#include "engine/grid/grid_interpolation.h"
#include "tools/imported_grid.h"
#include "tools/point_io.h"

namespace vorex_tool {
namespace {

const char* statusMeaning(vorex::EngineStatus status) {
    switch (status) {
        case vorex::kStatusOutOfMemory:
        case vorex::kStatusGridOutOfMemory:
            return "out of memory";
        case vorex::kStatusFileOpenFailed:
            return "the file could not be opened";
        case vorex::kStatusFileReadFailed:
            return "the header is cut short";
        case vorex::kStatusFileSeekFailed:
            return "the grid's offset lies beyond the file";
        case vorex::kStatusBadGridMagic:
            return "not a grid file (no \"KVR GRID FILE\" magic)";
        case vorex::kStatusBadDataFileFormat:
            return "the header does not describe a grid this file holds (value type, counts, "
                   "bounds, spacings, divisor or length)";
        case vorex::kStatusGridOrderTooLarge:
            return "the interpolation order exceeds the grid or its node window";
        default:
            return "refused";
    }
}

struct GridReleaser {
    vorex::GridFile* grid = nullptr;
    ~GridReleaser() { vorex::releaseGrid(&grid); }
};

void printLine(std::FILE* out, const char* label, const std::string& value) {
    std::fprintf(out, "  %-22s %s\n", label, value.c_str());
}

std::string number(double value) {
    char text[kMaxNumberChars + 1];
    *formatNumber(text, value) = '\0';
    return text;
}

}  // namespace

const char* gridMethodName(uint32_t method) {
    switch (method) {
        case vorex::kGridBilinear:
            return "bilinear";
        case vorex::kGridSpline:
            return "spline";
        case vorex::kGridQuadratic:
            return "quadratic";
        case vorex::kGridSmoothBilinear:
            return "smooth-bilinear";
        default:
            return "unknown";
    }
}

const char* gridValueTypeName(uint32_t valueType) {
    static const char* const kNames[] = {"int8", "int16", "int32", "single", "double", "extended"};
    return valueType < 6 ? kNames[valueType] : "unknown";
}

std::string gridStorageOrderName(const GridFileContent& c) {
    // Record axis and within-record axis, each ascending ('a') or descending ('d').
    const bool outerDescending = c.columnMajor ? c.xDescending : c.yDescending;
    const bool innerDescending = c.columnMajor ? c.yDescending : c.xDescending;
    std::string name = c.columnMajor ? "columns-" : "rows-";
    name += outerDescending ? 'd' : 'a';
    name += innerDescending ? 'd' : 'a';
    return name;
}

bool readGridFileContent(const std::string& path, bool withNodes, GridFileContent* content,
                         std::string* problem) {
    GridReleaser loaded;
    const vorex::EngineStatus status =
        vorex::loadGrid(&loaded.grid, 1, nullptr, 0, path.c_str(), 0);
    if (status != vorex::kStatusOk) {
        *problem =
            path + ": " + statusMeaning(status) + " (engine status " + std::to_string(status) + ")";
        return false;
    }
    const vorex::GridFile& g = *loaded.grid;
    GridFileContent c;
    c.gridName = g.gridName != nullptr ? g.gridName : "";
    c.fileSize = vorex::streamSize(&g.source);
    c.minY = g.minY;
    c.maxY = g.maxY;
    c.minX = g.minX;
    c.maxX = g.maxX;
    c.spacingY = g.spacingY;
    c.spacingX = g.spacingX;
    c.countY = g.countY;
    c.countX = g.countX;
    c.noDataValue = g.noDataValue;
    c.valueDivisor = g.valueDivisor;
    c.scaled = g.scaled != 0;
    c.noDataCheck = g.noDataCheck != 0;
    c.noLongitudeWrap = g.noLongitudeWrap != 0;
    c.columnMajor = g.columnMajor != 0;
    c.wgs84Referenced = g.wgs84Referenced != 0;
    c.xDescending = g.xDescending != 0;
    c.yDescending = g.yDescending != 0;
    c.bigEndian = g.bigEndianSource != 0;
    c.method = g.method;
    c.order = g.order;
    c.valueType = g.valueType;
    c.elementSize = g.elementSize;

    if (withNodes) {
        std::vector<uint8_t> bytes;
        if (!readWholeFile(path, &bytes, problem)) return false;
        const size_t size = c.elementSize;
        const size_t count = static_cast<size_t>(c.countX) * static_cast<size_t>(c.countY);
        if (bytes.size() < vorex::kGridHeaderSize ||
            (bytes.size() - vorex::kGridHeaderSize) / size < count) {
            *problem = path + ": the file changed while it was read (too short for its nodes)";
            return false;
        }
        const int32_t records = c.columnMajor ? c.countX : c.countY;
        const int32_t length = c.columnMajor ? c.countY : c.countX;
        const bool outerDescending = c.columnMajor ? c.xDescending : c.yDescending;
        const bool innerDescending = c.columnMajor ? c.yDescending : c.xDescending;
        c.nodes.resize(count);
        for (int32_t r = 0; r < records; ++r) {
            for (int32_t e = 0; e < length; ++e) {
                uint8_t element[10];
                const size_t at =
                    vorex::kGridHeaderSize + (static_cast<size_t>(r) * length + e) * size;
                for (size_t k = 0; k < size; ++k) element[k] = bytes[at + k];
                if (c.bigEndian && c.valueType != vorex::kGridInt8) {
                    vorex::reverseBytes(element, static_cast<uint32_t>(size));
                }
                double value = vorex::gridElementToDouble(element, c.valueType);
                if (c.scaled) value /= c.valueDivisor;
                const int32_t along = outerDescending ? records - 1 - r : r;
                const int32_t within = innerDescending ? length - 1 - e : e;
                const int32_t i = c.columnMajor ? along : within;
                const int32_t j = c.columnMajor ? within : along;
                c.nodes[static_cast<size_t>(j) * c.countX + i] = value;
            }
        }
    }
    *content = std::move(c);
    return true;
}

void writeGridHeaderText(std::FILE* out, const std::string& path, const GridFileContent& c) {
    std::fprintf(out, "Grid file %s (%llu bytes)\n", path.c_str(),
                 static_cast<unsigned long long>(c.fileSize));
    printLine(out, "name", c.gridName.empty() ? "(none)" : c.gridName);
    printLine(out, "byte order", c.bigEndian ? "big-endian" : "little-endian");
    printLine(out, "Y (south .. north)", number(c.minY) + " .. " + number(c.maxY));
    printLine(out, "X (west .. east)", number(c.minX) + " .. " + number(c.maxX));
    printLine(out, "spacing Y, X", number(c.spacingY) + ", " + number(c.spacingX));
    printLine(out, "nodes Y x X", std::to_string(c.countY) + " x " + std::to_string(c.countX));
    printLine(out, "value type",
              std::string(gridValueTypeName(c.valueType)) + " (" + std::to_string(c.elementSize) +
                  " bytes)");
    printLine(out, "storage order", gridStorageOrderName(c));
    printLine(out, "method",
              std::string(gridMethodName(c.method)) + ", order " + std::to_string(c.order));
    printLine(out, "scaled", c.scaled ? "by 1/" + number(c.valueDivisor) : "no");
    printLine(out, "no-data value",
              number(c.noDataValue) + (c.noDataCheck ? " (checked)" : " (not checked)"));
    printLine(out, "longitude wrap", c.noLongitudeWrap ? "no (projected grid)" : "yes");
    printLine(out, "referenced to", c.wgs84Referenced ? "WGS-84" : "the local datum");
}

void writeGridDumpText(std::FILE* out, const std::string& path, const GridFileContent& c) {
    writeGridHeaderText(out, path, c);
    std::fprintf(out, "Nodes (one row per line, north to south; Y, then values west to east)\n");
    char text[kMaxNumberChars + 1];
    for (int32_t j = c.countY - 1; j >= 0; --j) {
        *formatNumber(text, c.minY + j * c.spacingY) = '\0';
        std::fputs(text, out);
        for (int32_t i = 0; i < c.countX; ++i) {
            *formatNumber(text, c.nodes[static_cast<size_t>(j) * c.countX + i]) = '\0';
            std::fputc(' ', out);
            std::fputs(text, out);
        }
        std::fputc('\n', out);
    }
}

void writeGridExportText(std::FILE* out, const GridFileContent& c, bool skipNoData) {
    char line[3 * (kMaxNumberChars + 1) + 1];
    for (int32_t j = 0; j < c.countY; ++j) {
        for (int32_t i = 0; i < c.countX; ++i) {
            const double value = c.nodes[static_cast<size_t>(j) * c.countX + i];
            if (skipNoData && std::fabs(value - c.noDataValue) < vorex::kGridNoDataTolerance) {
                continue;
            }
            const double values[3] = {c.minY + j * c.spacingY, c.minX + i * c.spacingX, value};
            char* end = formatNumbers(line, values, 3);
            *end++ = '\n';
            std::fwrite(line, 1, static_cast<size_t>(end - line), out);
        }
    }
}

}  // namespace vorex_tool
