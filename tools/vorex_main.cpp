// vorex: command-line conversions with the coordinate transformation component.
//   vorex info [file.csib]   prints the coordinate system of the built-in default CSIB or
//                            of the given file
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/coordinate_system_record.h"
#include "engine/base/csib_reader.h"

namespace {

using vorex::CoordinateSystemRecord;

int usage() {
    std::fprintf(stderr, "usage: vorex info [file.csib]\n");
    return 2;
}

std::string narrow(const char* text) { return text == nullptr ? std::string() : text; }

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8(const char16_t* text) {
    std::string result;
    if (text == nullptr) return result;
    for (const char16_t* unit = text; *unit != 0; ++unit) {
        uint32_t code = *unit;
        if (code >= 0xD800 && code <= 0xDBFF && unit[1] >= 0xDC00 && unit[1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (unit[1] - 0xDC00);
            ++unit;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            result += static_cast<char>(code);
        } else if (code < 0x800) {
            result += static_cast<char>(0xC0 | (code >> 6));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            result += static_cast<char>(0xE0 | (code >> 12));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            result += static_cast<char>(0xF0 | (code >> 18));
            result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            result += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return result;
}

void printText(const char* label, const std::string& text) {
    std::printf("  %-26s %s\n", label, text.empty() ? "(none)" : text.c_str());
}

void printGroup(const char* label, const vorex::NameGroup& group) {
    std::string text = narrow(group.name);
    const std::string wide = utf8(group.wideName);
    if (!wide.empty() && wide != text) text += (text.empty() ? "" : " / ") + wide;
    printText(label, text);
}

void printTriple(const char* label, const vorex::TextTriple& triple) {
    std::string text = narrow(triple.name);
    const std::string wide = utf8(triple.wideName);
    if (!wide.empty() && wide != text) text += (text.empty() ? "" : " / ") + wide;
    printText(label, text);
}

void printValue(const char* label, double value) { std::printf("  %-26s %.15g\n", label, value); }

constexpr double kDegreesPerRadian = 57.295779513082320876798154814105;

void printRecord(const CoordinateSystemRecord& r, const char* source, uint32_t size) {
    std::printf("Coordinate system from %s (%u bytes)\n", source, size);
    std::printf("  %-26s %s\n", "byte order", r.swapBytes ? "reversed" : "native");
    std::printf("  %-26s %s\n", "data files",
                r.gridFilesExternal == 1 ? "in the data directory" : "embedded");
    printGroup("coordinate system", r.coordinateSystem);
    printGroup("zone", r.zone);
    printGroup("site", r.site);
    std::printf("Ellipsoid\n");
    printGroup("name", r.ellipsoid);
    printValue("semi-major axis (m)", r.semiMajorAxis);
    printValue("semi-minor axis (m)", r.semiMinorAxis);
    printValue("flattening", r.flattening);
    printValue("eccentricity", r.eccentricity);
    std::printf("Datum\n");
    std::printf("  %-26s %u\n", "type", r.datumType);
    printGroup("name", r.datumNames);
    std::printf("Projection\n");
    std::printf("  %-26s %u%s\n", "type", r.projectionType, r.projectionType == 0 ? " (none)" : "");
    if (r.projectionType != 0) {
        printTriple("name", r.projectionTexts);
        printValue("origin latitude (deg)", r.originLatitude * kDegreesPerRadian);
        printValue("central meridian (deg)", r.centralMeridian * kDegreesPerRadian);
        printValue("false northing (m)", r.falseNorthing);
        printValue("false easting (m)", r.falseEasting);
        printValue("scale", r.projScale);
        printValue("grid scale", r.gridScale);
        printValue("offset north (m)", r.orientationOffsetNorth);
        printValue("offset east (m)", r.orientationOffsetEast);
        if (r.scaleOriginFlag != 0) {
            printValue("scale origin lat (deg)", r.scaleOriginLatitude * kDegreesPerRadian);
            printValue("scale origin lon (deg)", r.scaleOriginLongitude * kDegreesPerRadian);
        }
        if (r.useFixedRadius != 0) printValue("fixed radius (m)", r.fixedRadius);
    }
    std::printf("Vertical model\n");
    std::printf("  %-26s %u%s\n", "type", r.verticalType, r.verticalType == 0 ? " (none)" : "");
    if (r.verticalType != 0) printGroup("geoid", r.geoid);
    std::printf("Site calibration\n");
    std::printf("  %-26s %s\n", "horizontal adjustment", r.horizontalAdjustment ? "yes" : "no");
    std::printf("  %-26s %s\n", "vertical adjustment", r.verticalAdjustment ? "yes" : "no");
    std::printf("  %-26s %s\n", "site seven-parameter pair",
                r.sitePositionSet != nullptr ? "yes" : "no");
    std::printf("Valid range\n");
    if (r.validSouth == 0 && r.validWest == 0 && r.validNorth == 0 && r.validEast == 0) {
        std::printf("  %-26s %s\n", "range", "(none)");
    } else {
        printValue("south (deg)", r.validSouth * kDegreesPerRadian);
        printValue("west (deg)", r.validWest * kDegreesPerRadian);
        printValue("north (deg)", r.validNorth * kDegreesPerRadian);
        printValue("east (deg)", r.validEast * kDegreesPerRadian);
    }
    std::printf("Axes\n");
    const bool south = r.conventionFlags[vorex::kConventionSouthAxis] == vorex::kConventionSet;
    const bool west = r.conventionFlags[vorex::kConventionWestAxis] == vorex::kConventionSet;
    const bool southAzimuth =
        r.conventionFlags[vorex::kConventionSouthAzimuth] == vorex::kConventionSet;
    std::printf("  %-26s %s\n", "north axis points", south ? "south" : "north");
    std::printf("  %-26s %s\n", "east axis points", west ? "west" : "east");
    std::printf("  %-26s %s\n", "azimuths counted from", southAzimuth ? "south" : "north");
}

int info(const char* path) {
    std::vector<uint8_t> bytes;
    const uint8_t* data = vorex::kDefaultCsib;
    uint32_t size = vorex::kDefaultCsibSize;
    if (path != nullptr) {
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "vorex: cannot open %s\n", path);
            return 1;
        }
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (file.bad() || bytes.size() > UINT32_MAX) {
            std::fprintf(stderr, "vorex: cannot read %s\n", path);
            return 1;
        }
        data = bytes.data();
        size = static_cast<uint32_t>(bytes.size());
    }
    static const uint8_t kNoBytes[1] = {0};
    if (data == nullptr) data = kNoBytes;  // an empty file
    CoordinateSystemRecord* record = nullptr;
    const vorex::EngineStatus status = vorex::readCsib(&record, data, size);
    if (status != vorex::kStatusOk) {
        std::fprintf(stderr, "vorex: %s is not a readable CSIB (status %d)\n",
                     path != nullptr ? path : "the default CSIB", status);
        return 1;
    }
    printRecord(*record, path != nullptr ? path : "the built-in default", size);
    vorex::releaseRecord(&record);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "info") == 0 && argc <= 3) {
        return info(argc == 3 ? argv[2] : nullptr);
    }
    return usage();
}
