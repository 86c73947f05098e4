// Writes the seed corpus of the fuzz targets: CSIBs made with the CSIB writer and the
// methods' block writers, covering the built-in default, each datum type of this build,
// Transverse Mercator with and without a scale origin, one system of each other projection
// type at the version gates, the tilted-plane and constant
// vertical models, the horizontal and vertical adjustments, the site seven-parameter pair and
// everything together, at the container's version gates and in both byte orders.
//
// The geoid model comes as an embedded grid (file mode 0) and as a named data file (file
// mode 1, refused in the fuzzing runs, which have no data directory). The grid target gets
// images of each value type, storage order, direction, byte order and interpolation method;
// the data-stream target tagged blocks in both byte orders and line-structured texts.
//
// Datum types 4 (shift grids embedded or named, with and without a height grid) and 5 (a
// combined datum grid file) come too. The data files that seeds name go to
// <directory>/data, the data directory of the fuzzing runs (VOREX_FUZZ_DATA_DIRECTORY).
// Datum types 2 (regression equations embedded and in a coefficient file) and 6 (RTCM
// transformation data, named and with an embedded copy) come as CSIBs, and their files as
// seeds of <directory>/regression_file_fuzz and <directory>/rtcm_file_fuzz.
//
// Usage: make_seed_corpus <directory>. The CSIBs go to <directory>/csib_reader_fuzz and
// <directory>/load_csib_fuzz, the grids to <directory>/grid_fuzz, combined datum grid files
// to <directory>/datum_grid_file_fuzz, the stream seeds to <directory>/data_stream_fuzz,
// one file per seed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/base/csib_fields.h"
#include "engine/base/csib_reader.h"
#include "engine/base/csib_writer.h"
#include "engine/datum/datum_blocks.h"
#include "engine/datum/datum_multiple_regression.h"
#include "engine/datum/datum_rtcm.h"
#include "engine/grid/grid_file.h"
#include "engine/grid/grid_writer.h"
#include "engine/projection/albers_equal_area_conic.h"
#include "engine/projection/cassini_soldner.h"
#include "engine/projection/combined_projection_grid.h"
#include "engine/projection/double_stereographic.h"
#include "engine/projection/earth_centred_plane_grid.h"
#include "engine/projection/fixed_constant_oblique_cylinder.h"
#include "engine/projection/fixed_origin_polynomial_grid.h"
#include "engine/projection/gaussian_oblique_cylinder.h"
#include "engine/projection/hotine_oblique_mercator.h"
#include "engine/projection/krovak.h"
#include "engine/projection/lambert_conformal_conic.h"
#include "engine/projection/mercator.h"
#include "engine/projection/new_zealand_map_grid.h"
#include "engine/projection/oblique_stereographic.h"
#include "engine/projection/polar_stereographic.h"
#include "engine/projection/projection_shift_grid.h"
#include "engine/projection/topocentric_tangent_plane.h"
#include "engine/projection/snake_grid.h"
#include "engine/projection/snake_grid_writer.h"
#include "fuzz/grid_import_seeds.h"
#include "engine/projection/transverse_mercator.h"
#include "engine/projection/transverse_mercator_grid_correction.h"
#include "engine/projection/transverse_mercator_polynomial_correction.h"
#include "engine/site/site_adjustments.h"
#include "engine/site/vertical_blocks.h"

namespace {

using namespace vorex;

using Bytes = std::vector<uint8_t>;

// What a seed carries besides the container.
enum SeedSections : unsigned {
    // One bit asks makeSeed for one part of the CSIB. The datum bits exclude each other, and so do
    // the vertical model bits, because a CSIB has one datum type and one vertical type.
    kDatumMolodensky = 1u << 0,
    kDatumSevenParameter = 1u << 1,
    kProjectionTm = 1u << 2,
    // Read only inside the Transverse Mercator branch of makeSeed, so it has no effect without
    // kProjectionTm.
    kScaleOrigin = 1u << 3,
    kHorizontal = 1u << 4,
    kVertical = 1u << 5,
    kSitePair = 1u << 6,
    kNamed = 1u << 7,
    kTiltedPlane = 1u << 8,
    kConstantSeparation = 1u << 9,
    kGeoidEmbedded = 1u << 10,
    kGeoidNamed = 1u << 11,
    kShiftGridsEmbedded = 1u << 12,
    // Needs one of the shift grid bits beside it, and adds the height grid from version 1.2 on.
    kShiftGridsHeight = 1u << 13,
    kShiftGridsNamed = 1u << 14,
    kCombinedDatumFile = 1u << 15,
};

// The name starts the seed's file name, as in tm_v1.4_le.csib, so two kinds must not share one:
// the later file would replace the earlier.
struct SeedKind {
    const char* name;
    unsigned sections;
};

// A row yields 18 seeds, nine versions in two byte orders. The datum and the geoid share one file
// mode in the CSIB, so a row may join embedded grids with embedded ones or named with named, but
// not mix the two.
const SeedKind kKinds[] = {
    {"plain", 0},
    {"named", kNamed},
    {"molodensky", kDatumMolodensky | kNamed},
    {"seven", kDatumSevenParameter},
    {"tm", kProjectionTm},
    {"tm_scale_origin", kProjectionTm | kScaleOrigin | kDatumSevenParameter},
    {"adjustments", kProjectionTm | kHorizontal | kVertical},
    {"site_pair", kDatumMolodensky | kSitePair},
    {"tilted_plane", kProjectionTm | kTiltedPlane | kVertical},
    {"constant_separation", kDatumSevenParameter | kConstantSeparation | kNamed},
    {"geoid_embedded", kProjectionTm | kGeoidEmbedded | kDatumMolodensky},
    {"geoid_file", kGeoidNamed},
    {"shift_grids_embedded", kShiftGridsEmbedded | kProjectionTm},
    {"shift_grids_height", kShiftGridsEmbedded | kShiftGridsHeight | kGeoidEmbedded},
    {"shift_grids_files", kShiftGridsNamed | kGeoidNamed},
    {"combined_datum_file", kCombinedDatumFile | kProjectionTm},
    {"everything", kDatumSevenParameter | kProjectionTm | kScaleOrigin | kHorizontal | kVertical |
                       kSitePair | kNamed},
};

// The container gates (1.0, 1.4, 10.1, 10.2, 11.0) with a value on each side.
const double kVersions[] = {1.0, 1.2, 1.3, 1.4, 10.1, 10.2, 10.3, 11.0, 20.0};

// Runs a block writer that takes an array of values and copies out what it wrote. Success is read
// from out.status, not from the writer's return value, and a failed writer gives an empty vector.
// The array must have as many values as the chosen writer reads, since no count is passed.
Bytes blockBytes(uint8_t swapBytes, EngineStatus (*write)(CsibOutput*, const double*),
                 const double* values) {
    CsibOutput out;
    initCsibOutput(&out, swapBytes);
    write(&out, values);
    Bytes bytes;
    // The copy has to come before freeCsibOutput, which releases the buffer that out.bytes points
    // to.
    if (out.status == kStatusOk) bytes.assign(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    return bytes;
}

// The block borrows the vector's memory. The vector must stay alive and unchanged until writeCsib
// has run, because an insert can move its bytes. An empty vector becomes a null pointer with size
// 0.
CsibBlock asBlock(const Bytes& bytes) {
    return CsibBlock{bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size())};
}

// Node values of a grid: a smooth surface that fits every value type once scaled.
std::vector<double> gridNodes(int32_t countY, int32_t countX, double scale) {
    // Y is the outer index, so node (j, i) is at j * countX + i. With j = 1 and i = 3 the value is
    // 10 + 9 - 2 + 3 = 20 times the scale. On the 6 x 7 grids of gridSeeds the unscaled values run
    // from 0 to 32, which even 8-bit integers hold.
    std::vector<double> nodes;
    for (int32_t j = 0; j < countY; ++j) {
        for (int32_t i = 0; i < countX; ++i)
            nodes.push_back(scale * (10 + 3 * i - 2 * j + i * j % 7));
    }
    return nodes;
}

// A grid image (header, values, trailer) or a grid file (no trailer).
Bytes gridBytes(const GridDescription& d, double scale, uint8_t image) {
    // The node count comes from the description itself, so the array handed to writeGrid matches
    // countY * countX.
    const std::vector<double> nodes = gridNodes(d.countY, d.countX, scale);
    CsibOutput out;
    initCsibOutput(&out, 0);
    Bytes bytes;
    // A refused grid leaves bytes empty. The callers in main that test for an empty vector rely on
    // this to stop the run.
    if (writeGrid(&d, nodes.data(), image, &out) == kStatusOk) {
        bytes.assign(out.bytes, out.bytes + out.size);
    }
    freeCsibOutput(&out);
    return bytes;
}

// A geoid grid over the seeds' Transverse Mercator area, in degrees.
GridDescription geoidDescription() {
    // Eleven nodes one degree apart reach from 45 to 55 N and from 5 to 15 E. The point (0.8, 0.2)
    // in radians that load_csib_fuzz converts, about 45.8 N and 11.5 E, lies inside.
    GridDescription d = plainGridDescription(45.0, 5.0, 1.0, 1.0, 11, 11);
    d.gridName = "geoid";
    return d;
}

// A shift grid over the same area: arc-seconds (or metres for heights), WGS-84 referenced
// or not.
GridDescription shiftDescription(const char* name, bool wgs84) {
    // 25 nodes at half a degree span 44..56 N and 4..16 E, one degree more on each side than the
    // geoid grid, so a point on the geoid's edge still has shift nodes around it.
    GridDescription d = plainGridDescription(44.0, 4.0, 0.5, 0.5, 25, 25);
    d.gridName = name;
    // This assignment replaces the whole option byte, so further options would have to be combined
    // with it here.
    if (wgs84) d.options = kGridOptionWgs84Referenced;
    return d;
}

// The scale sets the size of the shifts: the first node is 10 before scaling, so 0.02 makes it
// 0.2. The image flag is 1 for a grid embedded in a CSIB and 0 for one that stands as a file of
// its own.
Bytes shiftImage(const char* name, double scale, bool wgs84, uint8_t image) {
    return gridBytes(shiftDescription(name, wgs84), scale, image);
}

// A grid item of a method block: the name (file mode 1, or 0 from version 1.1) and, with
// file mode 0, the image.
void appendGridItem(Bytes* block, const char* name, const Bytes& image, uint8_t fileMode,
                    double version) {
    // The name goes in with its terminating zero, so "lat.grd" adds eight bytes. An embedded item
    // below kGridItemNameVersion has no name and starts directly with the image.
    if (fileMode == 1 || version >= kGridItemNameVersion) {
        block->insert(block->end(), name, name + std::strlen(name) + 1);
    }
    // With file mode 1 the image argument is ignored, so callers may pass one in either mode.
    if (fileMode != 1) block->insert(block->end(), image.begin(), image.end());
}

// Combined datum grid file: header length 61, 61 header bytes, the layout code (2: a height
// grid follows the latitude and longitude grids) and the grid offsets, all in the layout's
// byte order, then the grids (little-endian).
Bytes combinedDatumFile(bool bigEndianLayout, bool heightGrid) {
    Bytes file;
    // Appends the low bytes of value in the layout's order. It is used for the header length, the
    // layout code and the offsets, but not for the grids, which keep their own byte order.
    auto put = [&](uint32_t value, int bytes) {
        for (int k = 0; k < bytes; ++k) {
            const int shift = bigEndianLayout ? 8 * (bytes - 1 - k) : 8 * k;
            file.push_back(static_cast<uint8_t>(value >> shift));
        }
    };
    // The length counts the header bytes alone. Together with this field and the layout code, 2 +
    // 61 + 2 = 65 bytes come before the offsets.
    put(61, 2);
    for (int i = 0; i < 61; ++i) file.push_back(static_cast<uint8_t>('a' + i % 26));
    put(heightGrid ? 2 : 1, 2);
    // The order latitude, longitude, height is fixed by the layout, since the file has offsets but
    // no label for a grid's role. The last argument 0 asks for the file form without trailer.
    std::vector<Bytes> grids = {shiftImage("latitude", 0.02, false, 0),
                                shiftImage("longitude", -0.03, false, 0)};
    if (heightGrid) grids.push_back(shiftImage("height", 0.001, false, 0));
    // Offsets count from the start of the file, and the first grid follows the offset table: 65 +
    // 3 * 4 = 77 with a height grid and 65 + 2 * 4 = 73 without. The sum must be taken before the
    // first offset is appended, while file.size() is still 65.
    uint32_t offset = static_cast<uint32_t>(file.size() + 4 * grids.size());
    for (const Bytes& grid : grids) {
        put(offset, 4);
        // The next grid starts where this one ends, so the grids must be appended below in the
        // same order and without padding.
        offset += static_cast<uint32_t>(grid.size());
    }
    for (const Bytes& grid : grids) file.insert(file.end(), grid.begin(), grid.end());
    return file;
}

// Data files the seeds name, found in the data directory of the fuzzing runs.
std::vector<std::pair<std::string, Bytes>> dataFiles() {
    // These names must equal the ones makeSeed writes into the blocks of the kinds with named
    // files. There is no height.grd, because the shift_grids_files kind does not ask for a height
    // grid.
    std::vector<std::pair<std::string, Bytes>> files;
    files.emplace_back("geoid.grd", gridBytes(geoidDescription(), 0.01, 0));
    files.emplace_back("lat.grd", shiftImage("latitude shifts", 0.02, true, 0));
    files.emplace_back("lon.grd", shiftImage("longitude shifts", -0.03, true, 0));
    files.emplace_back("datum.cgf", combinedDatumFile(false, true));
    return files;
}

// Snakegrid data of a short corridor (projection type 20): a cubic centre line or a
// straight one, a height profile of several values or of one, a name within or beyond
// the 50 bytes kept, in either byte order.
Bytes snakeGridData(bool curved, bool longName, uint8_t bigEndian) {
    // A polynomial of degree n has n + 1 coefficients, so the four here go with degree 3 and the
    // single one of kFlat with degree 0. The degree below has to change together with the array.
    static const double kCubic[4] = {200.0, 150.0, 40.0, -5.0};
    static const double kFlat[1] = {0.0};
    // Twelve values, the same number as profileCount in the curved case. At a spacing of 200 from
    // -100 the last one is at -100 + 11 * 200 = 2100. The straight case uses the first value
    // alone.
    static const double kProfile[12] = {120, 121, 123, 126, 130, 128, 125, 121, 118, 116, 115, 115};
    SnakeGridDescription d{};
    // The long name has 60 characters, ten more than are kept, so the writer has to cut it.
    d.name = longName ? "A corridor whose name runs on well past the fifty bytes kept" : "Corridor";
    d.k0 = 1.0;
    d.latitudeOfCentre = 52.3;
    d.longitudeOfCentre = -1.6;
    d.azimuthOfCentralLine = 330.0;
    d.rectificationAngle = 330.0;
    d.falseEasting = 300000.0;
    d.falseNorthing = -5200000.0;
    d.degree = curved ? 3 : 0;
    d.coefficients = curved ? kCubic : kFlat;
    d.polynomialScale = 1000.0;
    // The centre is the middle of the range from uFirst to uLast. Half the range is 1000, the same
    // as polynomialScale, and uStep divides the whole of it into 2000 / 50 = 40 steps.
    d.polynomialCentre = 6258152.0;  // u of the centre
    d.uFirst = 6257152.0;
    d.uLast = 6259152.0;
    d.uStep = 50.0;
    d.profileStart = -100.0;
    d.profileSpacing = 200.0;
    d.profileCount = curved ? 12 : 1;
    d.profile = kProfile;
    CsibOutput out;
    // The output's own swap flag stays 0 here; the byte order of the data is chosen by the
    // bigEndian argument of writeSnakeGridData.
    initCsibOutput(&out, 0);
    Bytes bytes;
    if (writeSnakeGridData(&d, bigEndian, &out) == kStatusOk) bytes.assign(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    return bytes;
}

// A type-20 CSIB on GRS80 carrying the data (file mode 0) or naming corridor.sgd (mode 1).
Bytes snakeGridCsib(const Bytes& data, uint8_t mode, uint8_t swapBytes) {
    // The projection block is written first, into an output of its own, because the CSIB
    // description needs its address and size.
    CsibOutput block;
    initCsibOutput(&block, swapBytes);
    // A null data pointer makes the block name the file without carrying the data. The name must
    // match the corridor.sgd that main writes to the data directory.
    writeSnakeGridBlock(&block, "corridor.sgd", mode == 1 ? nullptr : data.data(),
                        static_cast<uint32_t>(data.size()));
    CsibDescription d;
    initCsibDescription(&d);
    d.swapBytes = swapBytes;
    d.gridFilesExternal = mode;
    d.semiMajorAxis = 6378137.0;
    d.semiMinorAxis = 6356752.314140356;
    d.projectionType = 20;
    // The description points straight into block's buffer, which is why block is freed only after
    // writeCsib has copied it.
    d.projectionBlock = CsibBlock{block.bytes, block.size};
    CsibOutput out;
    initCsibOutput(&out, swapBytes);
    Bytes bytes;
    // Both writers must succeed; otherwise the result is empty.
    if (block.status == kStatusOk && writeCsib(&d, &out) == kStatusOk) {
        bytes.assign(out.bytes, out.bytes + out.size);
    }
    freeCsibOutput(&out);
    freeCsibOutput(&block);
    return bytes;
}

// The CSIB of one kind, version and byte order; empty when the writer refuses it.
Bytes makeSeed(const SeedKind& kind, double version, uint8_t swapBytes) {
    static const double kShifts[3] = {-87.0, -98.0, -121.0};
    // Three translations, three rotations and the scale. The scale is a factor near one and not a
    // difference: 1.0000021 means 2.1 parts per million.
    static const double kSeven[7] = {-84.0, -107.0, -120.0, 4.8e-6, -1.6e-6, 2.9e-6, 1.0000021};
    static const double kSeven2[7] = {0.4, -0.2, 0.1, 1e-7, 2e-7, -3e-7, 0.99999};
    static const double kHorizontalValues[6] = {1000.0, 2000.0, 3.5, -4.25, 1e-5, 1.00001};
    static const double kVerticalValues[5] = {1000.0, 2000.0, 0.35, 1e-6, -2e-6};

    const unsigned s = kind.sections;
    CsibDescription d;
    // Sets the defaults that remain for every part the kind does not ask for. The branches below
    // overwrite fields, so this call has to come first.
    initCsibDescription(&d);
    d.version = version;
    d.swapBytes = swapBytes;

    // These vectors own the block bytes while d holds only pointers to them. They are declared at
    // function level so that they outlive the branches that fill them and still exist when
    // writeCsib runs.
    Bytes datum, horizontal, vertical, sitePair;
    if (s & kNamed) {
        d.coordinateSystemName = "Valley grid";
        d.zoneName = "Zone 3";
        d.siteName = "Quarry";
        d.datumName = "Local 1950";
        d.ellipsoidName = "International 1924";
        // Static, because d keeps a pointer to the array and this scope ends long before writeCsib
        // reads it.
        static const char16_t kSystemWide[] = u"Valley grid";
        // The accented letter is outside ASCII and is missing from the narrow datumName, so the
        // two forms of the name differ in this seed.
        static const char16_t kDatumWide[] = u"Local \u00e9 1950";
        d.wideNames[kWideCoordinateSystem] = kSystemWide;
        d.wideNames[kWideDatum] = kDatumWide;
        d.furtherTexts[kFurtherCoordinateSystem] = "fourth";
        d.furtherTexts[kFurtherGeoid] = "geoid fourth";
    }
    // The axes of the International 1924 ellipsoid. The other datum kinds keep the default axes
    // set by initCsibDescription.
    if (s & (kDatumMolodensky | kDatumSevenParameter)) {
        d.semiMajorAxis = 6378388.0;
        d.semiMinorAxis = 6356911.946127946;
    }
    // Tested before the seven-parameter bit, so a kind with both bits would get datum type 1.
    if (s & kDatumMolodensky) {
        d.datumType = 1;
        datum = blockBytes(swapBytes, writeMolodenskyBlock, kShifts);
    } else if (s & kDatumSevenParameter) {
        d.datumType = 3;
        datum = blockBytes(swapBytes, writeSevenParameterBlock, kSeven);
    }
    if (s & (kShiftGridsEmbedded | kShiftGridsNamed)) {
        // Type 4: latitude and longitude items, from 1.2 a marker byte (15: no height grid)
        // and the height item.
        const uint8_t mode = (s & kShiftGridsNamed) ? 1 : 0;
        d.datumType = 4;
        // One flag serves the whole CSIB. The geoid branches further down set it again, which
        // agrees with this value only because the kinds pair embedded with embedded and named with
        // named.
        d.gridFilesExternal = mode;
        // The image is built in both modes, and appendGridItem drops it in mode 1. Embedded grids
        // take the image form (1), unlike the files of the same shifts in dataFiles (0).
        appendGridItem(&datum, "lat.grd", shiftImage("latitude shifts", 0.02, true, 1), mode,
                       version);
        appendGridItem(&datum, "lon.grd", shiftImage("longitude shifts", -0.03, true, 1), mode,
                       version);
        // Below 1.2 the block ends after the longitude item. The shift_grids_height seeds of
        // version 1.0 therefore carry no height grid in spite of their name.
        if (version >= 1.2) {
            if (s & kShiftGridsHeight) {
                // Marker 1 announces the height item that follows directly, while 15 ends the
                // block. The marker and the item have to be written together.
                datum.push_back(1);
                appendGridItem(&datum, "height.grd", shiftImage("height shifts", 0.001, true, 1),
                               mode, version);
            } else {
                datum.push_back(15);
            }
        }
    } else if (s & kCombinedDatumFile) {
        // Type 5: the combined file's name (file mode 1 only).
        d.datumType = 5;
        d.gridFilesExternal = 1;
        const char name[] = "datum.cgf";
        // sizeof counts the terminating zero, so the block is the ten bytes of the name and its
        // end mark.
        datum.assign(name, name + sizeof(name));
    }
    // Taken after the last append to datum, since growth may move the bytes. For kinds without a
    // datum bit the vector is empty and the block is null.
    d.datumBlock = asBlock(datum);

    Bytes projection;
    // This branch covers the projection and also the values that go with a plane grid in these
    // seeds: the grid scale, the orientation offsets and the valid range. Kinds without it keep
    // the defaults for all of them.
    if (s & kProjectionTm) {
        d.projectionType = 14;
        d.projectionName = "Transverse Mercator";
        d.originLatitude = 0.0;
        d.centralMeridian = 0.16580627893946132;  // 9.5 degrees
        d.falseNorthing = 0.0;
        d.falseEasting = 500000.0;
        d.projScale = 0.9996;
        d.gridScale = 1.00002;
        d.orientationOffsetNorth = 12.5;
        d.orientationOffsetEast = -7.25;
        // The origin is in radians, about 47.6 N and 9.7 E, inside the valid range set below.
        if (s & kScaleOrigin) {
            d.scaleOriginFlag = 1;
            d.scaleOriginLatitude = 0.83;
            d.scaleOriginLongitude = 0.17;
        }
        CsibOutput out;
        initCsibOutput(&out, swapBytes);
        writeTransverseMercatorBlock(&out);
        // The bytes move into projection before out is freed, because d.projectionBlock refers to
        // them until the end of the function.
        if (out.status == kStatusOk) projection.assign(out.bytes, out.bytes + out.size);
        freeCsibOutput(&out);
        d.projectionBlock = asBlock(projection);
        // Limits in radians, roughly 44.7..54.4 N and 5.7 W..20.1 E. The point (0.8, -0.1) that
        // load_csib_fuzz passes to WithinValidRange lies exactly on the western limit.
        d.validSouth = 0.78;
        d.validWest = -0.1;
        d.validNorth = 0.95;
        d.validEast = 0.35;
        d.conventionFlags[3] = 2;
    }
    // Shared by the plane, constant and geoid branches. The embedded geoid appends to it, so a
    // kind must not combine a geoid with one of the other vertical models.
    Bytes verticalModel;
    if (s & (kTiltedPlane | kConstantSeparation)) {
        CsibOutput out;
        initCsibOutput(&out, swapBytes);
        if (s & kTiltedPlane) {
            // The first three values equal the WGS84 XYZ point that load_csib_fuzz transforms, so
            // that conversion takes place at the plane's own reference point.
            static const double kPlane[kTiltedPlaneParameterCount] = {
                3980581.0, 102000.0, 4966824.0, 47.5, 2e-6, -3e-6, 1.0};
            d.verticalType = 2;
            writeTiltedPlaneBlock(&out, kPlane);
        } else {
            d.verticalType = 3;
            writeConstantSeparationBlock(&out, 47.25);
        }
        if (out.status == kStatusOk) verticalModel.assign(out.bytes, out.bytes + out.size);
        freeCsibOutput(&out);
        d.leadingVerticalName = "Vertical";
        d.geoidName = "Site geoid";
        d.verticalBlock = asBlock(verticalModel);
    }
    if (s & kGeoidEmbedded) {
        // File mode 0: the item is the name and the image (before 1.1 the image alone).
        d.gridFilesExternal = 0;
        d.verticalType = 1;
        // The same version rule as in appendGridItem, written out here for the geoid. Below the
        // gate verticalModel is still empty at the insert, and the block is the image alone.
        if (version >= kGridItemNameVersion) {
            const char name[] = "geoid.grd";
            verticalModel.assign(name, name + sizeof(name));
        }
        const Bytes image = gridBytes(geoidDescription(), 0.01, 1);
        verticalModel.insert(verticalModel.end(), image.begin(), image.end());
        d.geoidName = "Embedded geoid";
        // The block is taken after the image has been inserted; a pointer taken before the insert
        // could refer to memory already released.
        d.verticalBlock = asBlock(verticalModel);
    } else if (s & kGeoidNamed) {
        // File mode 1: the item names a data file, which the fuzzing run does not have.
        d.gridFilesExternal = 1;
        d.verticalType = 1;
        const char name[] = "geoid.grd";
        // The same name as in the embedded case, but here it is the entire block. Terminator
        // included it has ten bytes, and dataFiles supplies the file.
        verticalModel.assign(name, name + sizeof(name));
        d.geoidName = "Geoid from a file";
        d.verticalBlock = asBlock(verticalModel);
    }
    // The present flag, the name and the block belong together: the flag tells that the block
    // exists, so setting one without the other would make the CSIB disagree with itself.
    if (s & kHorizontal) {
        horizontal = blockBytes(swapBytes, writeHorizontalAdjustmentBlock, kHorizontalValues);
        d.horizontalAdjustmentPresent = 1;
        d.horizontalAdjustmentName = "Site horizontal";
        d.horizontalAdjustmentBlock = asBlock(horizontal);
    }
    if (s & kVertical) {
        vertical = blockBytes(swapBytes, writeVerticalAdjustmentBlock, kVerticalValues);
        d.verticalAdjustmentPresent = 1;
        d.verticalAdjustmentName = "Site vertical";
        d.verticalAdjustmentBlock = asBlock(vertical);
    }
    // The 1.0 container gets no pair, so site_pair at that version is a plain Molodensky seed. The
    // exact comparison works because version arrives unchanged from the literal in kVersions.
    if ((s & kSitePair) && version != 1.0) {
        // Both sets go into one block, one directly after the other, with kSeven first. No length
        // or separator stands between them, so the order alone tells them apart.
        sitePair = blockBytes(swapBytes, writeSevenParameterBlock, kSeven);
        const Bytes second = blockBytes(swapBytes, writeSevenParameterBlock, kSeven2);
        sitePair.insert(sitePair.end(), second.begin(), second.end());
        d.siteHelmertPresent = 1;
        d.siteHelmertName = "Site pair";
        d.siteHelmertBlock = asBlock(sitePair);
    }

    // All vectors behind d's blocks are complete at this point and still in scope. The output uses
    // the same swap flag as d and as the blocks, so the whole CSIB has one byte order.
    CsibOutput out;
    initCsibOutput(&out, swapBytes);
    Bytes csib;
    // A refusal leaves csib empty, which main reports as an error before it stops.
    if (writeCsib(&d, &out) == kStatusOk) csib.assign(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    return csib;
}

// A tagged block around content: byte-order word 15 and the length, little- or big-endian.
Bytes taggedBlock(const std::string& content, bool bigEndian) {
    // The length counts the content without the six bytes in front. Three bytes of content give
    // the prefix 15 0 3 0 0 0 little-endian and 0 15 0 0 0 3 big-endian.
    const uint32_t n = static_cast<uint32_t>(content.size());
    Bytes block = {0,
                   15,
                   static_cast<uint8_t>(n >> 24),
                   static_cast<uint8_t>(n >> 16),
                   static_cast<uint8_t>(n >> 8),
                   static_cast<uint8_t>(n)};
    // The byte-order word is swapped along with the length, so a reader can tell the order from
    // the first two bytes.
    if (!bigEndian)
        block = {15,
                 0,
                 static_cast<uint8_t>(n),
                 static_cast<uint8_t>(n >> 8),
                 static_cast<uint8_t>(n >> 16),
                 static_cast<uint8_t>(n >> 24)};
    // Empty content adds nothing, and tagged_empty.bin is then the six-byte prefix with length 0.
    block.insert(block.end(), content.begin(), content.end());
    return block;
}

std::vector<std::pair<std::string, Bytes>> streamSeeds() {
    // Mixes CR LF with plain LF, has an empty line and ends without a line end, so the line reader
    // meets each of these cases in a single seed.
    const std::string lines = "KVR coefficients\r\n3 4\n0.125 -2.5e-3 7\n\nlast line without end";
    // One line of 200 characters without any line end.
    const std::string longLine(200, 'x');
    std::vector<std::pair<std::string, Bytes>> seeds;
    seeds.emplace_back("tagged_le.bin", taggedBlock(lines, false));
    seeds.emplace_back("tagged_be.bin", taggedBlock(lines, true));
    seeds.emplace_back("tagged_empty.bin", taggedBlock("", false));
    seeds.emplace_back("lines.txt", Bytes(lines.begin(), lines.end()));
    seeds.emplace_back("long_line.txt", Bytes(longLine.begin(), longLine.end()));
    return seeds;
}

// Grid seeds: each value type, storage order and direction, both byte orders, each
// interpolation method, scaled and no-data grids, images and files.
std::vector<std::pair<std::string, Bytes>> gridSeeds() {
    std::vector<std::pair<std::string, Bytes>> seeds;
    const char* const typeNames[] = {"i8", "i16", "i32", "f32", "f64", "f80"};
    // The loop variable also indexes typeNames, so the value types must run from 0 without gaps in
    // the order of that array.
    for (uint32_t type = kGridInt8; type <= kGridExtended; ++type) {
        GridDescription d = plainGridDescription(-10.0, 170.0, 0.5, 0.25, 6, 7);
        // The type is stored as a single set bit: type 2, the 32-bit integers, gives 1 << 2 =
        // 0x04, the value the variants below use directly.
        d.valueTypeBits = static_cast<uint8_t>(1u << type);
        seeds.emplace_back(std::string("grid_") + typeNames[type] + ".img", gridBytes(d, 1.0, 1));
    }
    // A row changes only the fields listed here; the position, the size and the value type are the
    // same for all variants. The name becomes part of the file name.
    const struct {
        const char* name;
        uint8_t methodBits;
        int16_t order;
        uint8_t options;
        uint8_t outer, inner, bigEndian;
    } variants[] = {
        {"bilinear_columns_be", 0x02, 2, kGridOptionColumnMajor, 1, 1, 1},
        {"spline_descending", 0x04, 4, 0, 0, 0, 0},
        {"spline_columns", 0x04, 5, kGridOptionColumnMajor | kGridOptionNoLongitudeWrap, 1, 0, 0},
        {"quadratic_be", 0x08, 3, kGridOptionWgs84Referenced, 0, 1, 1},
        {"smooth", 0x20, 2, 0, 1, 1, 0},
        {"scaled_nodata", 0x02, 2, kGridOptionScaled | kGridOptionNoDataCheck, 1, 1, 0},
    };
    for (const auto& v : variants) {
        GridDescription d = plainGridDescription(40.0, -5.0, 0.5, 0.5, 7, 6);
        d.methodBits = v.methodBits;
        d.order = v.order;
        d.options = v.options;
        d.outerAscending = v.outer;
        d.innerAscending = v.inner;
        d.bigEndian = v.bigEndian;
        d.valueTypeBits = 0x04;  // 32-bit integers
        if (v.options & kGridOptionScaled) d.valueDivisor = 1000.0;
        if (v.options & kGridOptionNoDataCheck) d.noDataValue = 12.0;
        // A factor of 100 turns the whole-number surface into larger whole numbers, the first node
        // into 1000, so 32-bit integers hold the nodes without rounding.
        seeds.emplace_back(std::string("grid_") + v.name + ".img", gridBytes(d, 100.0, 1));
    }
    // Written with image flag 0, so this seed has no trailer, unlike the .img seeds around it.
    seeds.emplace_back("grid_file.grd", gridBytes(geoidDescription(), 0.01, 0));
    // The smallest grid, with one row and one column. Its only node is 10, and there is no
    // neighbour to interpolate with.
    GridDescription one = plainGridDescription(0.0, 0.0, 1.0, 1.0, 1, 1);
    seeds.emplace_back("grid_single_node.img", gridBytes(one, 1.0, 1));
    return seeds;
}

// ---------------------------------------------------------------- datums from files

using NamedBytes = std::vector<std::pair<std::string, Bytes>>;

// Accepts any callable that takes the output and returns a status, and judges success by that
// returned status. A writer that returns nothing has to go through writeBlockBytes, which looks at
// out.status.
template <typename Writer>
Bytes outputBytes(uint8_t swapBytes, Writer write) {
    CsibOutput out;
    initCsibOutput(&out, swapBytes);
    Bytes bytes;
    if (write(&out) == kStatusOk) bytes.assign(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    return bytes;
}

// --- grid-based projections and the projection shift grid ---------------------------

// A grid over a plane in metres (noLongitudeWrap) with values a + b Y + c X.
Bytes planeGrid(double minY, double minX, double spacing, int32_t count, double a, double b,
                double c, uint8_t bigEndian, uint8_t image) {
    // The same count and spacing are used on both axes, so the grid is square. In shiftContainer
    // the first node of n is 0.5 + 1e-7 * 4.8e6 - 2e-7 * 2.0e5 = 0.94.
    GridDescription d = plainGridDescription(minY, minX, spacing, spacing, count, count);
    // Marks X as plain distance. Without the option a grid is treated as having longitudes in X,
    // which would be wrong for metres.
    d.options = kGridOptionNoLongitudeWrap;
    // The byte order of the grid is set in the description, while the output below is opened with
    // swap flag 0 in both cases.
    d.bigEndian = bigEndian;
    std::vector<double> nodes;
    for (int32_t j = 0; j < count; ++j) {
        for (int32_t i = 0; i < count; ++i)
            nodes.push_back(a + b * (minY + j * spacing) + c * (minX + i * spacing));
    }
    CsibOutput out;
    initCsibOutput(&out, 0);
    Bytes bytes;
    if (writeGrid(&d, nodes.data(), image, &out) == kStatusOk)
        bytes.assign(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    return bytes;
}

// A regression model of the size published for a legacy European datum.
const RegressionTerm kRegressionLatitude[] = {{-2.65261, 0, 0}, {2.06392, 1, 0}, {0.77921, 0, 1},
                                              {0.26743, 2, 0},  {-0.9543, 2, 1}, {0.02445, 3, 9}};
const RegressionTerm kRegressionLongitude[] = {{-4.13447, 0, 0}, {1.94075, 0, 1}, {0.12044, 5, 5}};
const RegressionTerm kRegressionHeight[] = {{-38.7, 0, 0}, {7.37, 0, 1}};

// The terms point to the constant arrays above, so a copy of the model stays valid after the
// function returns, and nothing may write through those pointers.
RegressionModel regressionModel(bool withHeight) {
    // The counts 6, 3 and 2 are the lengths of the three arrays and must be changed with them,
    // since the writer has no other way to know where a list ends.
    RegressionModel m = {0.05235988, 52.0, 10.0, {6, 3, 2}, {nullptr, nullptr, nullptr}};
    // The cast is needed because the model's pointers are not const. Writing through them would be
    // undefined behaviour, as the arrays are const objects.
    m.terms[0] = const_cast<RegressionTerm*>(kRegressionLatitude);
    m.terms[1] = const_cast<RegressionTerm*>(kRegressionLongitude);
    m.terms[2] = const_cast<RegressionTerm*>(kRegressionHeight);
    // A count of zero is enough to drop the height terms; the pointer may stay, as no term is read
    // through it.
    if (!withHeight) m.counts[2] = 0;
    return m;
}

NamedBytes regressionFileSeeds() {
    NamedBytes seeds;
    // Both files also go to the data directory. The name model_height.mre is the one the
    // regression_file CSIBs refer to, so it must not change alone.
    for (bool height : {true, false}) {
        const RegressionModel m = regressionModel(height);
        seeds.emplace_back(height ? "model_height.mre" : "model.mre",
                           outputBytes(0, [&](CsibOutput* out) {
                               return writeRegressionCoefficientFile(out, &m);
                           }));
    }
    // A hand-written text with CR LF line ends, one term in the first list and none in the other
    // two. Subtracting 1 from sizeof keeps the string's terminating zero out of the file.
    const char constant[] = "1 45 5\r\n1\r\n1.5 0 0\r\n0\r\n0\r\n";
    seeds.emplace_back("constant_crlf.mre", Bytes(constant, constant + sizeof(constant) - 1));
    return seeds;
}

// WGS-84 to Bessel 1841 over central Europe; residual grids of 9 x 13 nodes when method is
// 0, 1 or 2.
Bytes rtcmFile(uint8_t computationType, int method, uint8_t heightMode) {
    // Angles are given in degrees or arc-seconds and stored in radians: a rotation of 1.04 seconds
    // becomes about 5.04e-6.
    const double deg = 3.14159265358979323846 / 180.0, second = deg / 3600.0;
    RtcmHeader h;
    initRtcmHeader(&h);
    std::strcpy(h.targetName, "Bessel 1841");
    h.computationType = computationType;
    h.tX = -582.0;
    h.tY = -105.0;
    h.tZ = -414.0;
    h.rX = 1.04 * second;
    h.rY = 0.35 * second;
    h.rZ = -3.08 * second;
    // The scale is a factor, here 0.9999917, and not the difference of -8.3e-6.
    h.scale = 1.0 - 8.3e-6;
    h.xP = 4000000.0;
    h.yP = 700000.0;
    h.zP = 4900000.0;
    h.targetSemiMajorAxis = 6377397.155;
    h.targetSemiMinorAxis = 6356078.962818;
    // The sizes follow from the extents and the spacing below: 2.0 / 0.25 + 1 = 9 rows and 3.0 /
    // 0.25 + 1 = 13 columns. A change to one has to be carried over to the others.
    const int32_t rows = 9, columns = 13;
    std::vector<double> nodes[3];
    // A negative method means no residual grids: the flag and the grid fields keep what
    // initRtcmHeader set, and a null pointer is passed to the writer at the end.
    if (method >= 0) {
        h.flags = kRtcmFlagResidualGrids;
        h.horizontalResiduals = h.heightResiduals = 1;
        h.heightMode = heightMode;
        h.horizontalMethod = h.heightMethod = static_cast<uint8_t>(method);
        h.centreLatitude = 50.0 * deg;
        h.centreLongitude = 10.0 * deg;
        h.latitudeExtent = 2.0 * deg;
        h.longitudeExtent = 3.0 * deg;
        h.latitudeSpacing = h.longitudeSpacing = 0.25 * deg;
        for (int g = 0; g < 3; ++g) {
            for (int32_t r = 0; r < rows; ++r) {
                for (int32_t c = 0; c < columns; ++c) {
                    const double value = 1e-7 * (g + 1) * (1 + r - 0.5 * c);
                    // The third grid is the height one and gets values a million times larger. At
                    // the first node the latitude grid holds 1e-7 and the height grid 3e-7 * 1e6 =
                    // 0.3.
                    nodes[g].push_back(g == 2 ? value * 1e6 : value);
                }
            }
        }
        // Row 3, column 4 in row order, index 3 * 13 + 4 = 43. The hole is in the first grid
        // alone; the other two have a value at that node.
        nodes[0][3 * columns + 4] = kRtcmNoData;  // one node without data
    }
    // Without grids the vectors are empty and these pointers must not be read, which is why the
    // writer then receives null and not this array.
    const double* grids[3] = {nodes[0].data(), nodes[1].data(), nodes[2].data()};
    return outputBytes(0, [&](CsibOutput* out) {
        return writeRtcmFile(out, &h, rows, columns, method >= 0 ? grids : nullptr);
    });
}

NamedBytes rtcmFileSeeds() {
    NamedBytes seeds;
    // Method -1 leaves out the residual grids, so these four files differ in the computation type
    // alone.
    for (uint8_t type : {0, 1, 2, 3}) {
        seeds.emplace_back("similarity_" + std::to_string(type) + ".rtd", rtcmFile(type, -1, 0));
    }
    // Methods 0, 1 and 2 appear once each, with computation types and height modes varied
    // alongside. The CSIBs of datum type 6 refer to this first file by name.
    seeds.emplace_back("grids_bilinear.rtd", rtcmFile(1, 0, 1));
    seeds.emplace_back("grids_quadratic.rtd", rtcmFile(3, 1, 2));
    seeds.emplace_back("grids_cubic.rtd", rtcmFile(0, 2, 1));
    return seeds;
}

// Wraps a finished datum block in a CSIB. The block must have been written with the same swapBytes
// as is passed here, because its bytes are taken over as they are. It is borrowed and has to live
// until the call returns.
Bytes datumFileCsib(uint8_t type, uint8_t external, double version, uint8_t swapBytes,
                    const Bytes& block) {
    CsibDescription d;
    initCsibDescription(&d);
    d.version = version;
    d.swapBytes = swapBytes;
    d.gridFilesExternal = external;
    d.datumType = type;
    d.semiMajorAxis = 6378388.0;
    d.semiMinorAxis = 6356911.946127946;
    d.datumBlock = CsibBlock{block.data(), static_cast<uint32_t>(block.size())};
    return outputBytes(swapBytes, [&](CsibOutput* out) { return writeCsib(&d, out); });
}

// CSIBs of datum types 2 (embedded and named) and 6 (named, and with the embedded copy a
// CSIB below 10.6 steps over); the files they name go to the data directory.
NamedBytes datumFileCsibSeeds() {
    NamedBytes seeds;
    const RegressionModel m = regressionModel(true);
    for (uint8_t swap = 0; swap <= 1; ++swap) {
        const char* order = swap ? "be" : "le";
        // The version goes to the block writer as well as to the container, so that the block's
        // layout is the one the container's version announces.
        for (double version : {1.0, 1.1, 11.0}) {
            const Bytes block = outputBytes(swap, [&](CsibOutput* out) {
                return writeMultipleRegressionBlock(out, version, "model.mre", &m);
            });
            char name[64];
            // One decimal keeps the versions apart in the file name, as in
            // regression_embedded_v1.1_be.csib.
            std::snprintf(name, sizeof name, "regression_embedded_v%.1f_%s.csib", version, order);
            seeds.emplace_back(name, datumFileCsib(2, 0, version, swap, block));
        }
        // A null model makes the block carry the name alone, which goes with the file mode 1
        // passed to datumFileCsib.
        const Bytes named = outputBytes(swap, [&](CsibOutput* out) {
            return writeMultipleRegressionBlock(out, 11.0, "model_height.mre", nullptr);
        });
        seeds.emplace_back(std::string("regression_file_") + order + ".csib",
                           datumFileCsib(2, 1, 11.0, swap, named));
        // The arguments are those of grids_bilinear.rtd in rtcmFileSeeds, so the embedded copy and
        // the named file have the same bytes. The file itself does not depend on swap.
        const Bytes file = rtcmFile(1, 0, 1);
        const Bytes rtcmNamed = outputBytes(swap, [&](CsibOutput* out) {
            return writeRtcmBlock(out, "grids_bilinear.rtd", nullptr, 0);
        });
        seeds.emplace_back(std::string("rtcm_file_") + order + ".csib",
                           datumFileCsib(6, 1, 11.0, swap, rtcmNamed));
        const Bytes rtcmEmbedded = outputBytes(swap, [&](CsibOutput* out) {
            return writeRtcmBlock(out, "grids_bilinear.rtd", file.data(),
                                  static_cast<uint32_t>(file.size()));
        });
        seeds.emplace_back(std::string("rtcm_embedded_v10.5_") + order + ".csib",
                           datumFileCsib(6, 0, 10.5, swap, rtcmEmbedded));
    }
    return seeds;
}

// Shift grid container over the fuzz targets' Transverse Mercator area (3 degrees east).
Bytes shiftContainer(uint8_t bigEndian, uint8_t image) {
    // Seven nodes 100 km apart cover 4.8e6..5.4e6 in Y and 2.0e5..8.0e5 in X, centred on the false
    // easting of 500000 that the tm_shift_grid seed uses.
    const Bytes n = planeGrid(4.8e6, 2.0e5, 1.0e5, 7, 0.5, 1e-7, -2e-7, bigEndian, image);
    const Bytes e = planeGrid(4.8e6, 2.0e5, 1.0e5, 7, -0.25, -1e-7, 3e-7, bigEndian, image);
    CsibOutput out;
    initCsibOutput(&out, 0);
    writeShiftGridContainer(&out, bigEndian, n.data(), static_cast<uint32_t>(n.size()), e.data(),
                            static_cast<uint32_t>(e.size()));
    // The bytes are copied while out still owns them. The two grids were already copied into the
    // container, so n and e may go at the end of the function.
    Bytes bytes(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    return bytes;
}

// Latitude and longitude grids (radians) of a small plane near 52 N, 6 E.
Bytes combinedContainer(uint8_t bigEndian, uint8_t image) {
    // The latitude rises by one radian per 6.37e6 m of Y: 0.9 at Y = 0 and about 0.884 at Y =
    // -1.0e5. The longitude changes 1.6 times as fast with X, close to 1 / cos(0.9), as meridians
    // converge at that latitude.
    const Bytes lat = planeGrid(-1.0e5, -1.0e5, 5.0e4, 7, 0.9, 1.0 / 6.37e6, 0.0, bigEndian, image);
    const Bytes lon = planeGrid(-1.0e5, -1.0e5, 5.0e4, 7, 0.1, 0.0, 1.6 / 6.37e6, bigEndian, image);
    CsibOutput out;
    initCsibOutput(&out, 0);
    writeCombinedProjectionGridContainer(&out, bigEndian, lat.data(),
                                         static_cast<uint32_t>(lat.size()), lon.data(),
                                         static_cast<uint32_t>(lon.size()));
    Bytes bytes(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    return bytes;
}

// For block writers whose arguments differ: the lambda passes them and returns nothing, and
// out.status decides whether the bytes are kept.
Bytes writeBlockBytes(uint8_t swapBytes, const std::function<void(CsibOutput*)>& write) {
    CsibOutput out;
    initCsibOutput(&out, swapBytes);
    write(&out);
    Bytes bytes;
    if (out.status == kStatusOk) bytes.assign(out.bytes, out.bytes + out.size);
    freeCsibOutput(&out);
    return bytes;
}

// CSIBs of types 15, 16 and 19 and a Transverse Mercator with a projection shift grid, all
// embedded (file mode 0), in both byte orders.
std::vector<std::pair<std::string, Bytes>> gridProjectionSeeds() {
    std::vector<std::pair<std::string, Bytes>> seeds;
    for (uint8_t swap = 0; swap <= 1; ++swap) {
        const char* order = swap ? "be" : "le";
        std::vector<std::pair<std::string, std::pair<CsibDescription, Bytes>>> kinds;
        // The base that the kinds below copy and change. Fields set here, such as the byte order
        // and file mode 0, therefore apply to all of them.
        CsibDescription d;
        initCsibDescription(&d);
        d.swapBytes = swap;
        d.gridFilesExternal = 0;

        CsibDescription tm15 = d;
        tm15.projectionType = 15;
        // 15 nodes 100 km apart reach from -1.0e5 to 1.3e6 on both axes. The first node of this
        // grid is -80 - 0.15 + 0.3 = -79.85.
        const Bytes nItem = planeGrid(-1.0e5, -1.0e5, 1.0e5, 15, -80.0, 1.5e-6, -3e-6, swap, 1);
        const Bytes eItem = planeGrid(-1.0e5, -1.0e5, 1.0e5, 15, 95.0, 2e-6, 2.5e-6, swap, 1);
        // The item begins with a one-letter name and its terminating zero, followed by the image,
        // the same form appendGridItem gives to an embedded item with a name.
        Bytes n15 = {'n', 0}, e15 = {'e', 0};
        n15.insert(n15.end(), nItem.begin(), nItem.end());
        e15.insert(e15.end(), eItem.begin(), eItem.end());
        kinds.push_back(
            {"tm_grid_correction", {tm15, writeBlockBytes(swap, [&](CsibOutput* o) {
                                        writeTransverseMercatorGridCorrectionBlock(
                                            o, n15.data(), static_cast<uint32_t>(n15.size()),
                                            e15.data(), static_cast<uint32_t>(e15.size()));
                                    })}});
        // The variant number is part of the kind's name, so a file is called, for example,
        // tm_polynomial_v2_v11.0_le.csib: first the variant, then the container version.
        for (uint8_t variant = 1; variant <= 3; ++variant) {
            CsibDescription tm16 = d;
            tm16.projectionType = 16;
            kinds.push_back({"tm_polynomial_v" + std::to_string(variant),
                             {tm16, writeBlockBytes(swap, [&](CsibOutput* o) {
                                  writeTransverseMercatorPolynomialCorrectionBlock(o, variant);
                              })}});
        }
        CsibDescription cpg = d;
        cpg.projectionType = 19;
        // The lambda below runs inside writeBlockBytes before the statement ends, so capturing
        // this local by reference is sound.
        const Bytes container = combinedContainer(swap, 1);
        kinds.push_back({"combined_grid_container",
                         {cpg, writeBlockBytes(swap, [&](CsibOutput* o) {
                              // With 0 as the third argument the two byte ranges are a name, three
                              // characters without terminator, and one container. With 1, as in
                              // the separate kind below, they are a latitude item and a longitude
                              // item.
                              writeCombinedProjectionGridBlock(
                                  o, 11.0, 0, reinterpret_cast<const uint8_t*>("cpg"), 3,
                                  container.data(), static_cast<uint32_t>(container.size()));
                          })}});
        // The same two planes as in combinedContainer, so the two kinds describe the same
        // projection and differ in the way the grids are stored.
        const Bytes lat = planeGrid(-1.0e5, -1.0e5, 5.0e4, 7, 0.9, 1.0 / 6.37e6, 0.0, swap, 1);
        const Bytes lon = planeGrid(-1.0e5, -1.0e5, 5.0e4, 7, 0.1, 0.0, 1.6 / 6.37e6, swap, 1);
        Bytes latItem = {'a', 0}, lonItem = {'o', 0};
        latItem.insert(latItem.end(), lat.begin(), lat.end());
        lonItem.insert(lonItem.end(), lon.begin(), lon.end());
        kinds.push_back({"combined_grid_separate",
                         {cpg, writeBlockBytes(swap, [&](CsibOutput* o) {
                              writeCombinedProjectionGridBlock(
                                  o, 11.0, 1, latItem.data(), static_cast<uint32_t>(latItem.size()),
                                  lonItem.data(), static_cast<uint32_t>(lonItem.size()));
                          })}});
        // The projection is type 14 with a central meridian of 3 degrees. Its extra bytes are the
        // shift container, and shiftGridPresent makes the loop below attach them as the shift grid
        // and not as the projection block.
        CsibDescription shifted = d;
        shifted.projectionType = 14;
        shifted.centralMeridian = 0.05235987755982988;
        shifted.falseEasting = 500000.0;
        shifted.projScale = 0.9996;
        shifted.shiftGridPresent = 1;
        kinds.push_back({"tm_shift_grid", {shifted, shiftContainer(swap, 1)}});

        // The pointers are set here, when kinds has stopped growing, so they refer to the bytes in
        // their final place. k is a reference, so the stored description itself is changed.
        for (auto& kind : kinds) {
            CsibDescription& k = kind.second.first;
            const Bytes& b = kind.second.second;
            if (k.shiftGridPresent) {
                k.shiftGridBlock = asBlock(b);
            } else {
                k.projectionBlock = asBlock(b);
            }
            CsibOutput out;
            initCsibOutput(&out, swap);
            Bytes csib;
            if (writeCsib(&k, &out) == kStatusOk) csib.assign(out.bytes, out.bytes + out.size);
            freeCsibOutput(&out);
            CoordinateSystemRecord* record = nullptr;
            // Reads the seed back at once. These kinds embed their grids, so a missing data file
            // cannot be the cause of a failure.
            const EngineStatus status =
                readCsib(&record, csib.data(), static_cast<uint32_t>(csib.size()));
            releaseRecord(&record);
            // An unreadable seed is emptied but still added, which lets main report it by name and
            // stop.
            if (status != kStatusOk) csib.clear();
            // The version in the name is fixed text. No line here sets d.version, so it is the
            // default from initCsibDescription, and the text has to follow if that changes.
            seeds.emplace_back(kind.first + "_v11.0_" + order + ".csib", csib);
        }
    }
    return seeds;
}

// Returns true only if all bytes were written and the file closed without error. Empty bytes
// succeed and create an empty file, so callers that must not have one test for it first.
bool writeFile(const std::string& path, const Bytes& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // because buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && ok;
}

}  // namespace

// One CSIB of each projection type beyond Transverse Mercator, on a published system where
// the type has one, at the container's version gates and in both byte orders.
std::vector<std::pair<std::string, Bytes>> projectionSeeds() {
    // One row per seed system. The lambdas capture nothing, which is what allows them to be stored
    // as plain function pointers.
    struct Projection {
        const char* name;
        uint8_t type;
        double lat0, lon0, k0, fn, fe;  // degrees, metres
        double a, b;
        EngineStatus (*writeBlock)(CsibOutput* out, double version);
    };
    // Converts the degrees of the table's lat0 and lon0 columns to radians. The angles inside the
    // lambdas are already in radians and must not be multiplied again.
    const double kDeg = 0.017453292519943295;
    const double wa = kWgs84SemiMajorAxis, wb = kWgs84SemiMinorAxis;
    const double ba = 6377397.155, bb = 6356078.962818189;
    const Projection projections[] = {
        {"albers_conus", 1, 23.0, -96.0, 1.0, 0.0, 0.0, wa, wb,
         [](CsibOutput* o, double) {
             // Standard parallels of 29.5 and 45.5 degrees, in radians.
             return writeAlbersEqualAreaConicBlock(o, 0.5148721293383273, 0.7941248096574199);
         }},
        {"lambert_93", 4, 46.5, 3.0, 1.0, 6600000.0, 700000.0, wa, wb,
         [](CsibOutput* o, double) {
             // Two standard parallels, 49 and 44 degrees. The Jamaica row below passes 1 and two
             // zeros: it has a single parallel, which is its origin latitude.
             return writeLambertConformalConicBlock(o, 2, 0.8552113334772214, 0.767944870877505);
         }},
        {"lambert_jamaica", 4, 18.0, -77.0, 1.0, 150000.0, 250000.0, 6378206.4, 6356583.8,
         [](CsibOutput* o, double) { return writeLambertConformalConicBlock(o, 1, 0.0, 0.0); }},
        {"cassini_palestine", 2, 31.73409694444, 35.21208055556, 1.0, 126867.909, 170251.555,
         6378300.789, 6356566.435,
         [](CsibOutput* o, double) { return writeCassiniSoldnerBlock(o); }},
        {"krovak", 3, 0.0, 0.0, 1.0, 0.0, 0.0, ba, bb,
         [](CsibOutput* o, double v) { return writeKrovakBlock(o, v, 0.3083415011856649); }},
        {"mercator_caspian", 5, 42.0, 51.0, 1.0, 0.0, 0.0, 6378245.0, 6356863.018773047,
         [](CsibOutput* o, double) { return writeMercatorBlock(o); }},
        {"nzmg", 6, 0.0, 0.0, 1.0, 0.0, 0.0, 6378388.0, 6356911.946127946,
         [](CsibOutput* o, double) { return writeNewZealandMapGridBlock(o); }},
        {"ch1903_lv03", 7, 46.95240555555556, 7.439583333333333, 1.0, 200000.0, 600000.0, ba, bb,
         [](CsibOutput* o, double) { return writeGaussianObliqueCylinderBlock(o); }},
        {"hotine_rso_borneo", 8, 4.0, 115.0, 0.99984, 442857.65, 590476.87, 6377298.556,
         6356097.550300896,
         [](CsibOutput* o, double) {
             return writeHotineObliqueMercatorBlock(o, 1, 1, 1, 0.9272952181230022, 0, 0, 0, 0);
         }},
        {"hotine_two_points", 8, 55.0, 0.0, 0.9996, 0.0, 0.0, wa, wb,
         [](CsibOutput* o, double) {
             // The line is defined by two points, 50 and 175 degrees, then 60 and -170 degrees. It
             // crosses the 180 degree meridian, so the longitude difference has to be taken as 15
             // degrees and not as -345.
             return writeHotineObliqueMercatorBlock(o, 2, 0, 0, 0.0, 0.8726646259971648,
                                                    3.0543261909900763, 1.0471975511965976,
                                                    -2.9670597283903604);
         }},
        {"oblique_stereographic", 9, 46.95, 7.44, 1.0, 200000.0, 600000.0, wa, wb,
         [](CsibOutput* o, double) { return writeObliqueStereographicBlock(o); }},
        {"topocentric", 10, 55.0, 5.0, 1.0, 0.0, 0.0, wa, wb,
         [](CsibOutput* o, double) {
             return writeTopocentricTangentPlaneBlock(o, 0.01, 200.0, 150.0);
         }},
        {"ups_north", 11, 90.0, 0.0, 0.994, 2000000.0, 2000000.0, wa, wb,
         [](CsibOutput* o, double) { return writePolarStereographicBlock(o); }},
        {"ups_south", 11, -90.0, 0.0, 0.994, 2000000.0, 2000000.0, wa, wb,
         [](CsibOutput* o, double) { return writePolarStereographicBlock(o); }},
        {"rd_polynomial", 12, 0.0, 0.0, 1.0, 0.0, 0.0, ba, bb,
         [](CsibOutput* o, double) { return writeFixedOriginPolynomialGridBlock(o); }},
        {"earth_centred_plane", 13, 0.0, 0.0, 1.0, 0.0, 0.0, wa, wb,
         [](CsibOutput* o, double) {
             const EarthCentredPlaneGridDefinition d = {
                 3652755.3058, 319574.6799, 5201547.3536, 1000.0, 2000.0,
                 200.0,        1e-5,        -2e-5,        0.1,    1.00001};
             // The writer gets the address of a local, which is enough because it finishes before
             // the lambda returns.
             return writeEarthCentredPlaneGridBlock(o, &d);
         }},
        {"eov", 17, 47.14439372222, 19.04857177778, 0.99993, 200000.0, 650000.0, 6378160.0,
         6356774.516090714,
         [](CsibOutput* o, double) { return writeFixedConstantObliqueCylinderBlock(o); }},
        {"rd_new", 18, 52.15616055555555, 5.38763888888889, 0.9999079, 463000.0, 155000.0, ba, bb,
         [](CsibOutput* o, double) { return writeDoubleStereographicBlock(o); }},
    };
    // 18 systems, four versions and two byte orders give 144 seeds.
    std::vector<std::pair<std::string, Bytes>> seeds;
    for (const Projection& p : projections) {
        for (double version : {1.0, 1.2, 1.3, 11.0}) {
            for (uint8_t swap = 0; swap <= 1; ++swap) {
                CsibOutput block;
                initCsibOutput(&block, swap);
                // The version is passed to all writers, though only the Krovak row makes use of
                // it.
                p.writeBlock(&block, version);
                // This local hides the function blockBytes inside the loop, so the helper cannot
                // be called from here.
                Bytes blockBytes;
                if (block.status == kStatusOk)
                    blockBytes.assign(block.bytes, block.bytes + block.size);
                freeCsibOutput(&block);
                CsibDescription d;
                initCsibDescription(&d);
                d.version = version;
                d.swapBytes = swap;
                d.semiMajorAxis = p.a;
                d.semiMinorAxis = p.b;
                d.projectionType = p.type;
                d.projectionName = p.name;
                d.originLatitude = p.lat0 * kDeg;
                d.centralMeridian = p.lon0 * kDeg;
                d.projScale = p.k0;
                d.falseNorthing = p.fn;
                d.falseEasting = p.fe;
                // Borrows the local vector, which lives until the end of this pass and so until
                // writeCsib is done.
                d.projectionBlock =
                    CsibBlock{blockBytes.data(), static_cast<uint32_t>(blockBytes.size())};
                CsibOutput out;
                initCsibOutput(&out, swap);
                Bytes csib;
                if (writeCsib(&d, &out) == kStatusOk) csib.assign(out.bytes, out.bytes + out.size);
                freeCsibOutput(&out);
                char name[96];
                std::snprintf(name, sizeof(name), "projection_%s_v%.1f_%s.csib", p.name, version,
                              swap ? "be" : "le");
                // A system the writer refuses is added with no bytes. main then reports it and
                // ends the run, so it is not silently left out.
                seeds.emplace_back(name, std::move(csib));
            }
        }
    }
    return seeds;
}

int main(int argc, char** argv) {
    // Wrong usage ends with 2, a failed check or write with 1, which lets a calling script tell
    // them apart.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <directory>\n", argv[0]);
        return 2;
    }
    const std::string root = argv[1];
    // Both targets read the same format and get the same set of CSIBs.
    const char* const csibTargets[] = {"csib_reader_fuzz", "load_csib_fuzz"};

    std::vector<std::pair<std::string, Bytes>> seeds;
    seeds.emplace_back("default.csib", Bytes(kDefaultCsib, kDefaultCsib + kDefaultCsibSize));
    for (const SeedKind& kind : kKinds) {
        for (double version : kVersions) {
            for (uint8_t swap = 0; swap <= 1; ++swap) {
                // The kinds are checked twice: the writer must accept them, and the reader must
                // accept what was written. A change that breaks either one stops the run before
                // the first file is written.
                Bytes csib = makeSeed(kind, version, swap);
                if (csib.empty()) {
                    std::fprintf(stderr, "writer refused %s %.1f\n", kind.name, version);
                    return 1;
                }
                CoordinateSystemRecord* record = nullptr;
                const EngineStatus status =
                    readCsib(&record, csib.data(), static_cast<uint32_t>(csib.size()));
                // Called whatever the status was, so a record left by a failed read is released
                // too; then the status is judged.
                releaseRecord(&record);
                // Without the data directory of the fuzzing runs named files are missing.
                const bool namesFiles =
                    (kind.sections & (kGeoidNamed | kShiftGridsNamed | kCombinedDatumFile)) != 0;
                // Only a failed file open is excused, and only for kinds that name a file. Any
                // other status, or the same status from an embedded kind, still ends the run.
                const bool fileMissing = namesFiles && status == kStatusFileOpenFailed;
                if (status != kStatusOk && !fileMissing) {
                    std::fprintf(stderr, "reader refused %s %.1f: status %d\n", kind.name, version,
                                 status);
                    return 1;
                }
                char name[96];
                std::snprintf(name, sizeof(name), "%s_v%.1f_%s.csib", kind.name, version,
                              swap ? "be" : "le");
                seeds.emplace_back(name, std::move(csib));
            }
        }
    }

    for (auto& seed : projectionSeeds()) {
        CoordinateSystemRecord* record = nullptr;
        // Starts as a failure, so a seed without bytes is reported through the same message
        // without being given to the reader.
        EngineStatus status = kStatusBadCsib;
        if (!seed.second.empty()) {
            status =
                readCsib(&record, seed.second.data(), static_cast<uint32_t>(seed.second.size()));
        }
        releaseRecord(&record);
        if (status != kStatusOk) {
            std::fprintf(stderr, "reader refused %s: status %d\n", seed.first.c_str(), status);
            return 1;
        }
        seeds.push_back(std::move(seed));
    }
    for (auto& seed : datumFileCsibSeeds()) {
        // Checks only that the writer produced bytes. These CSIBs are not read back here; some of
        // them name files that are written further down.
        if (seed.second.empty()) {
            std::fprintf(stderr, "writer refused %s\n", seed.first.c_str());
            return 1;
        }
        seeds.push_back(std::move(seed));
    }
    for (auto& seed : gridProjectionSeeds()) {
        // gridProjectionSeeds has already read these back and emptied the ones that failed, so
        // this test covers the writer and the reader together.
        if (seed.second.empty()) {
            std::fprintf(stderr, "reader refused %s\n", seed.first.c_str());
            return 1;
        }
        seeds.push_back(std::move(seed));
    }
    for (uint8_t swap = 0; swap <= 1; ++swap) {
        // One set of data serves both CSIBs of a byte order: mode 0 embeds it, while mode 1 writes
        // just the file name.
        const Bytes data = snakeGridData(true, false, swap);
        seeds.emplace_back(swap ? "snake_grid_embedded_be.csib" : "snake_grid_embedded_le.csib",
                           snakeGridCsib(data, 0, swap));
        seeds.emplace_back(swap ? "snake_grid_named_be.csib" : "snake_grid_named_le.csib",
                           snakeGridCsib(data, 1, swap));
    }

    // Counts files, not seeds. The list holds 1 + 306 + 144 + 12 + 14 + 4 = 481 CSIBs, and with
    // two targets they add 962.
    size_t written = 0;
    for (const char* target : csibTargets) {
        std::error_code error;
        // The error code keeps the call from throwing and is not examined. If the directory is
        // missing, the first writeFile into it fails and reports the path.
        std::filesystem::create_directories(root + "/" + target, error);
        for (const auto& seed : seeds) {
            if (!writeFile(root + "/" + target + "/" + seed.first, seed.second)) {
                std::fprintf(stderr, "cannot write %s/%s/%s\n", root.c_str(), target,
                             seed.first.c_str());
                return 1;
            }
            ++written;
        }
    }
    const std::string streamDirectory = root + "/data_stream_fuzz";
    std::error_code error;
    std::filesystem::create_directories(streamDirectory, error);
    const std::string dataDirectory = root + "/data";
    std::filesystem::create_directories(dataDirectory, error);
    std::vector<std::pair<std::string, Bytes>> files = dataFiles();
    // Added here and not in dataFiles. It is little-endian for the CSIBs of both byte orders, as
    // the data carries a byte order of its own.
    files.emplace_back("corridor.sgd", snakeGridData(true, false, 0));
    for (const auto& file : files) {
        // An empty data file would make the seeds that name it fail for the wrong reason, so it is
        // treated like a write error.
        if (file.second.empty() || !writeFile(dataDirectory + "/" + file.first, file.second)) {
            std::fprintf(stderr, "cannot write %s/%s\n", dataDirectory.c_str(), file.first.c_str());
            return 1;
        }
        ++written;
    }
    const std::string datumFileDirectory = root + "/datum_grid_file_fuzz";
    std::filesystem::create_directories(datumFileDirectory, error);
    // These variants use layout code 1 or 2 and both byte orders. The first has the same content
    // as datum.cgf in the data directory.
    const std::pair<const char*, Bytes> datumFiles[] = {
        {"combined_le_height.cgf", combinedDatumFile(false, true)},
        {"combined_le.cgf", combinedDatumFile(false, false)},
        {"combined_be_height.cgf", combinedDatumFile(true, true)},
    };
    for (const auto& file : datumFiles) {
        if (!writeFile(datumFileDirectory + "/" + file.first, file.second)) {
            std::fprintf(stderr, "cannot write %s/%s\n", datumFileDirectory.c_str(), file.first);
            return 1;
        }
        ++written;
    }
    // The datum files: seeds of their own targets and the files the CSIB seeds name.
    const std::pair<const char*, NamedBytes> fileTargets[] = {
        {"regression_file_fuzz", regressionFileSeeds()}, {"rtcm_file_fuzz", rtcmFileSeeds()}};
    for (const auto& target : fileTargets) {
        const std::string directory = root + "/" + target.first;
        std::filesystem::create_directories(directory, error);
        for (const auto& file : target.second) {
            // Written twice: as a seed for the file's own target and into the data directory,
            // where the CSIBs look it up by name. That is why the count rises by two.
            if (file.second.empty() || !writeFile(directory + "/" + file.first, file.second) ||
                !writeFile(dataDirectory + "/" + file.first, file.second)) {
                std::fprintf(stderr, "cannot write %s/%s\n", directory.c_str(), file.first.c_str());
                return 1;
            }
            written += 2;
        }
    }
    // The subdirectory is part of the name here, so both directories must be created before the
    // loop that writes the files. The last 1 in a call selects grids in image form inside the
    // container.
    const std::pair<const char*, Bytes> containers[] = {
        {"projection_shift_grid_fuzz/shift_le.psg", shiftContainer(0, 0)},
        {"projection_shift_grid_fuzz/shift_be.psg", shiftContainer(1, 0)},
        {"projection_shift_grid_fuzz/shift_le_image.psg", shiftContainer(0, 1)},
        {"combined_projection_grid_fuzz/combined_le.cpg", combinedContainer(0, 0)},
        {"combined_projection_grid_fuzz/combined_be.cpg", combinedContainer(1, 0)},
        {"combined_projection_grid_fuzz/combined_le_image.cpg", combinedContainer(0, 1)},
    };
    std::filesystem::create_directories(root + "/projection_shift_grid_fuzz", error);
    std::filesystem::create_directories(root + "/combined_projection_grid_fuzz", error);
    for (const auto& file : containers) {
        if (file.second.empty() || !writeFile(root + "/" + file.first, file.second)) {
            std::fprintf(stderr, "cannot write %s/%s\n", root.c_str(), file.first);
            return 1;
        }
        ++written;
    }
    const std::string snakeDirectory = root + "/snake_grid_data_fuzz";
    std::filesystem::create_directories(snakeDirectory, error);
    // Four files combine the curved and the straight line with both byte orders. The long name
    // appears once, on a straight big-endian corridor.
    const std::pair<const char*, Bytes> snakeFiles[] = {
        {"curved_le.sgd", snakeGridData(true, false, 0)},
        {"curved_be.sgd", snakeGridData(true, false, 1)},
        {"straight_single_height.sgd", snakeGridData(false, false, 0)},
        {"long_name_be.sgd", snakeGridData(false, true, 1)},
    };
    for (const auto& file : snakeFiles) {
        if (file.second.empty() || !writeFile(snakeDirectory + "/" + file.first, file.second)) {
            std::fprintf(stderr, "cannot write %s/%s\n", snakeDirectory.c_str(), file.first);
            return 1;
        }
        ++written;
    }
    const std::string importDirectory = root + "/grid_import_fuzz";
    std::filesystem::create_directories(importDirectory, error);
    // No test for empty bytes is needed, since the GTX and NTv2 builders write their header fields
    // in every case.
    for (const auto& seed : gridImportSeeds()) {
        if (!writeFile(importDirectory + "/" + seed.first, seed.second)) {
            std::fprintf(stderr, "cannot write %s/%s\n", importDirectory.c_str(), seed.first.c_str());
            return 1;
        }
        ++written;
    }
    const std::string gridDirectory = root + "/grid_fuzz";
    std::filesystem::create_directories(gridDirectory, error);
    for (const auto& seed : gridSeeds()) {
        // An empty vector means that writeGrid refused the description. This is reported
        // separately from a write error because the cause lies in gridSeeds and not on the disk.
        if (seed.second.empty()) {
            std::fprintf(stderr, "grid writer refused %s\n", seed.first.c_str());
            return 1;
        }
        if (!writeFile(gridDirectory + "/" + seed.first, seed.second)) {
            std::fprintf(stderr, "cannot write %s/%s\n", gridDirectory.c_str(), seed.first.c_str());
            return 1;
        }
        ++written;
    }
    // The directory for these was created earlier, together with the data directory. The stream
    // seeds are built from fixed strings without a writer that could refuse them.
    for (const auto& seed : streamSeeds()) {
        if (!writeFile(streamDirectory + "/" + seed.first, seed.second)) {
            std::fprintf(stderr, "cannot write %s/%s\n", streamDirectory.c_str(),
                         seed.first.c_str());
            return 1;
        }
        ++written;
    }
    std::printf("%zu seed files written under %s\n", written, root.c_str());
    return 0;
}
