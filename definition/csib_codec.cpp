// The CSIB layout read into a definition and written back from one. Reading uses the
// engine's bounds-checked field readers; writing uses the engine's CSIB writer and the
// methods' block writers, so both sides follow the same version gates as the component.
#include "definition/csib_codec.h"

#include <cmath>
#include <cstring>

#include "engine/base/csib_fields.h"
#include "engine/base/csib_reader.h"
#include "engine/base/csib_writer.h"
#include "engine/base/platform.h"
#include "engine/datum/datum_blocks.h"
#include "engine/grid/grid_file.h"
#include "engine/projection/earth_centred_plane_grid.h"
#include "engine/projection/krovak.h"
#include "engine/projection/topocentric_tangent_plane.h"
#include "engine/site/site_adjustments.h"
#include "engine/site/vertical_blocks.h"
#include "engine/projection/cassini_soldner.h"
#include "engine/projection/double_stereographic.h"
#include "engine/projection/fixed_constant_oblique_cylinder.h"
#include "engine/projection/fixed_origin_polynomial_grid.h"
#include "engine/projection/mercator.h"
#include "engine/projection/new_zealand_map_grid.h"
#include "engine/projection/oblique_stereographic.h"
#include "engine/projection/polar_stereographic.h"
#include "engine/projection/transverse_mercator.h"

namespace vorex_definition {
namespace {

using vorex::CsibCursor;
using vorex::CsibOutput;
using vorex::EngineStatus;
using vorex::kStatusOk;

// Reading: a cursor over the CSIB, the definition being filled, and the first problem.
class Reader {
  public:
    Reader(const uint8_t* bytes, size_t size) : m_cursor{bytes, static_cast<uint32_t>(size), 0} {}

    bool fail(const std::string& field) {
        if (m_problem.empty()) {
            m_problem = field + ": the CSIB ends or is malformed at byte " +
                        std::to_string(m_cursor.offset);
        }
        return false;
    }
    bool failWith(const std::string& text) {
        if (m_problem.empty()) m_problem = text;
        return false;
    }
    const std::string& problem() const { return m_problem; }
    uint32_t offset() const { return m_cursor.offset; }
    uint32_t remaining() const { return vorex::csibRemaining(&m_cursor); }
    const uint8_t* here() const { return m_cursor.bytes + m_cursor.offset; }
    void setSwap(uint8_t swap) { m_swap = swap; }
    uint8_t swap() const { return m_swap; }

    bool u8(uint8_t* value, const char* field) {
        return vorex::readU8(&m_cursor, value) == kStatusOk || fail(field);
    }
    bool f64(double* value, const char* field) {
        return vorex::readF64(&m_cursor, m_swap, value) == kStatusOk || fail(field);
    }
    template <size_t N>
    bool f64s(std::array<double, N>* values, const char* field) {
        for (double& value : *values) {
            if (!f64(&value, field)) return false;
        }
        return true;
    }
    bool text(std::string* value, const char* field) {
        // The terminator must lie within the bytes.
        const uint32_t left = remaining();
        const void* end = std::memchr(here(), 0, left);
        if (end == nullptr) return fail(field);
        const size_t length = static_cast<const uint8_t*>(end) - here();
        value->assign(reinterpret_cast<const char*>(here()), length);
        m_cursor.offset += static_cast<uint32_t>(length + 1);
        return true;
    }
    bool wide(std::u16string* value, const char* field) {
        uint32_t byteLength = 0;
        if (vorex::wideTextLength(&m_cursor, &byteLength) != kStatusOk ||
            remaining() < byteLength + 2) {
            return fail(field);
        }
        value->clear();
        for (uint32_t i = 0; i < byteLength; i += 2) {
            const uint8_t first = here()[i];
            const uint8_t second = here()[i + 1];
            // Little-endian units; byte-reversed ones in a swapped CSIB.
            const uint16_t unit = m_swap != 0 ? static_cast<uint16_t>(first << 8 | second)
                                              : static_cast<uint16_t>(second << 8 | first);
            value->push_back(static_cast<char16_t>(unit));
        }
        m_cursor.offset += byteLength + 2;
        return true;
    }
    bool bytes(std::vector<uint8_t>* value, size_t count, const char* field) {
        if (remaining() < count) return fail(field);
        value->assign(here(), here() + count);
        m_cursor.offset += static_cast<uint32_t>(count);
        return true;
    }
    bool pair(TextGroup* group, const char* field) {
        return text(&group->name, field) && text(&group->second, field);
    }

  private:
    CsibCursor m_cursor;
    uint8_t m_swap = 0;
    std::string m_problem;
};

bool readGridItem(Reader* r, const CoordinateSystemDefinition& d, GridItem* item,
                  const char* field) {
    const bool external = d.fileMode == 1;
    if (external || d.version >= kVersionGridItemName) {
        if (!r->text(&item->fileName, field)) return false;
    }
    if (external) return true;
    const size_t size = embeddedGridImageSize(r->here(), r->remaining());
    if (size == 0) {
        return r->failWith(std::string(field) + ": no valid embedded grid image at byte " +
                           std::to_string(r->offset()));
    }
    return r->bytes(&item->image, size, field);
}

bool readDatumBlock(Reader* r, CoordinateSystemDefinition* d) {
    DatumDefinition& datum = d->datum;
    switch (datum.type) {
        case kDatumNone:
            return true;
        case kDatumMolodensky:
            return r->f64s(&datum.molodensky, "datum.molodensky");
        case kDatumSevenParameter:
            return r->f64s(&datum.sevenParameter, "datum.seven_parameter");
        case kDatumShiftGrids:
            if (!readGridItem(r, *d, &datum.latitudeGrid, "datum.latitude_grid") ||
                !readGridItem(r, *d, &datum.longitudeGrid, "datum.longitude_grid")) {
                return false;
            }
            if (d->version < kVersionShiftGridMarker) return true;
            if (!r->u8(&datum.heightMarker, "datum.height_marker")) return false;
            if (datum.heightMarker == kNoHeightGridMarker) return true;
            return readGridItem(r, *d, &datum.heightGrid, "datum.height_grid");
        case kDatumGridFile:
            return r->text(&datum.gridFileName, "datum.grid_file");
        default:
            return r->failWith("datum.type: " + std::to_string(datum.type) + " is not a datum type");
    }
}

// The projection type's own block; false with opaque set when the model does not know it.
bool readProjectionBlock(Reader* r, CoordinateSystemDefinition* d, bool* unknown) {
    ProjectionDefinition& p = d->projection;
    *unknown = false;
    switch (p.type) {
        case kAlbersEqualAreaConic:
            return r->f64(&p.standardParallel1, "projection.standard_parallel_1") &&
                   r->f64(&p.standardParallel2, "projection.standard_parallel_2");
        case kLambertConformalConic:
            if (!r->u8(&p.lambertVariant, "projection.variant")) return false;
            if (p.lambertVariant == kLambertOneParallel) return true;
            return r->f64(&p.standardParallel1, "projection.standard_parallel_1") &&
                   r->f64(&p.standardParallel2, "projection.standard_parallel_2");
        case kKrovak:
            if (!(d->version > kVersionKrovakBlock)) return true;
            return r->f64(&p.ferroOffset, "projection.ferro_offset");
        case kHotineObliqueMercator:
            if (!r->u8(&p.hotineMode, "projection.mode") ||
                !r->u8(&p.hotineRectify, "projection.rectify") ||
                !r->u8(&p.hotineCentre, "projection.centre")) {
                return false;
            }
            if (p.hotineMode != kHotineTwoPoints) return r->f64(&p.hotineAngle, "projection.angle");
            return r->f64(&p.hotineLatitude1, "projection.latitude_1") &&
                   r->f64(&p.hotineLongitude1, "projection.longitude_1") &&
                   r->f64(&p.hotineLatitude2, "projection.latitude_2") &&
                   r->f64(&p.hotineLongitude2, "projection.longitude_2");
        case kTopocentricTangentPlane:
            return r->f64(&p.topocentricRotation, "projection.rotation") &&
                   r->f64(&p.topocentricHeight, "projection.origin_height") &&
                   r->f64(&p.topocentricElevation, "projection.origin_elevation");
        case kEarthCentredPlaneGrid:
            return r->f64s(&p.earthCentred, "projection.earth_centred");
        case kTransverseMercatorGridCorrection:
            return readGridItem(r, *d, &p.northingGrid, "projection.northing_grid") &&
                   readGridItem(r, *d, &p.eastingGrid, "projection.easting_grid");
        case kTransverseMercatorPolynomialCorrection:
            return r->u8(&p.polynomialVariant, "projection.variant");
        case kCassiniSoldner:
        case kMercator:
        case kNewZealandMapGrid:
        case kGaussianObliqueCylinder:
        case kObliqueStereographic:
        case kPolarStereographic:
        case kFixedOriginPolynomialGrid:
        case kTransverseMercator:
        case kFixedConstantObliqueCylinder:
        case kDoubleStereographic:
            return true;
        default:
            *unknown = true;
            return false;
    }
}

bool readVerticalBlock(Reader* r, CoordinateSystemDefinition* d) {
    VerticalDefinition& v = d->vertical;
    switch (v.type) {
        case kVerticalGeoidGrid:
            return readGridItem(r, *d, &v.geoidGrid, "vertical.geoid_grid");
        case kVerticalTiltedPlane:
            return r->f64s(&v.tiltedPlane, "vertical.tilted_plane");
        case kVerticalConstant:
            return r->f64(&v.separation, "vertical.separation");
        default:
            return r->failWith("vertical.type: " + std::to_string(v.type) +
                               " is not a vertical type");
    }
}

// Lengths of the blocks whose layout is known although their fields are not modelled yet:
// 0 when the bytes do not follow that layout.
size_t textLength(const uint8_t* bytes, size_t available) {
    const void* end = std::memchr(bytes, 0, available);
    return end == nullptr ? 0 : static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) + 1;
}

// A file name, then (data carried, not named) the file as a tagged block: a 16-bit
// byte-order word 15 and a 32-bit length in the same order, then the content.
size_t nameAndTaggedLength(const uint8_t* bytes, size_t available, bool embedded) {
    const size_t name = textLength(bytes, available);
    // An empty name carries no file, whatever the file mode.
    if (name <= 1 || !embedded) return name;
    if (available - name < 6) return 0;
    const uint8_t* tag = bytes + name;
    const bool little = tag[0] == 15 && tag[1] == 0;
    const bool big = tag[0] == 0 && tag[1] == 15;
    if (!little && !big) return 0;
    uint64_t length = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t byte = tag[2 + (little ? i : 3 - i)];
        length |= static_cast<uint64_t>(byte) << (8 * i);
    }
    const uint64_t total = name + 6 + length;
    return total <= available ? static_cast<size_t>(total) : 0;
}

// Multiple regression: file name (versions 1.1 and later), then with the data carried K,
// the reference latitude and longitude and three counted lists of 12-byte terms.
size_t multipleRegressionLength(const uint8_t* bytes, size_t available, bool embedded,
                                double version) {
    size_t at = 0;
    if (!embedded || version >= kVersionGridItemName) {
        at = textLength(bytes, available);
        if (at == 0 || !embedded) return at;
    }
    at += 24;
    for (int list = 0; list < 3; ++list) {
        if (at + 2 > available) return 0;
        const int count = static_cast<int8_t>(bytes[at]);
        at += 2 + static_cast<size_t>(count > 0 ? count : 0) * 12;
    }
    return at <= available ? at : 0;
}

// An embedded grid container: a u32 format version 1 (its byte order tells the container's),
// the offsets of its two grids, the grids; headerSize plus both grid images in all.
size_t containerLength(const uint8_t* bytes, size_t available, size_t offsetsAt, size_t headerSize) {
    if (available < headerSize) return 0;
    auto u32 = [&](size_t at, bool big) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(bytes[at + (big ? 3 - i : i)]) << (8 * i);
        return value;
    };
    const bool big = u32(0, false) != 1;
    if (big && u32(0, true) != 1) return 0;
    size_t total = headerSize;
    for (size_t at : {offsetsAt, offsetsAt + 4}) {
        const uint32_t offset = u32(at, big);
        if (offset >= available) return 0;
        const size_t image = embeddedGridImageSize(bytes + offset, available - offset);
        if (image == 0) return 0;
        total += image;
    }
    return total <= available ? total : 0;
}

// A grid item's length in the form the file mode and version give it.
size_t gridItemLength(const uint8_t* bytes, size_t available, const CoordinateSystemDefinition& d) {
    size_t at = 0;
    if (d.fileMode == 1 || d.version >= kVersionGridItemName) {
        at = textLength(bytes, available);
        if (at == 0 || d.fileMode == 1) return at;
    }
    const size_t image = embeddedGridImageSize(bytes + at, available - at);
    return image == 0 ? 0 : at + image;
}

// A block the model does not know: its length by the layout above when there is one, else
// the shortest length after which the rest of the CSIB reads to its very end.
bool readOpaqueBlock(Reader* r, CoordinateSystemDefinition* d, std::vector<uint8_t>* block,
                     bool (*rest)(Reader*, CoordinateSystemDefinition*), const char* field,
                     size_t preferred) {
    // The length the layout gives may leave bytes after the last section (kept as trailing
    // bytes, as for any CSIB); a length found by search may not, since those bytes could as
    // well belong to the block.
    auto attemptLength = [&](size_t length, bool trailingAllowed) {
        Reader attempt = *r;
        CoordinateSystemDefinition trial = *d;
        std::vector<uint8_t> bytes;
        if (!attempt.bytes(&bytes, length, field)) return false;
        if (!rest(&attempt, &trial) || attempt.remaining() != 0 ||
            (!trailingAllowed && !trial.trailingBytes.empty())) {
            return false;
        }
        *r = attempt;
        *d = trial;
        *block = bytes;
        return true;
    };
    if (preferred != 0 && attemptLength(preferred, true)) return true;
    for (uint32_t length = 0; length <= r->remaining(); ++length) {
        if (attemptLength(length, false)) return true;
    }
    return r->failWith(std::string(field) +
                       ": a block of a method not known here whose length cannot be found");
}

size_t preferredProjectionLength(const Reader& r, const CoordinateSystemDefinition& d) {
    const bool embedded = d.fileMode != 1;
    switch (d.projection.type) {
        case kSnakeGrid:
            return nameAndTaggedLength(r.here(), r.remaining(), embedded);
        case kCombinedProjectionGrid: {
            // From version 10.3 a flag byte: nonzero, two grid items; 0, the container's file
            // name and, with the data carried, the container. Before it, two grid items.
            const uint8_t* at = r.here();
            size_t left = r.remaining();
            size_t used = 0;
            bool items = true;
            if (d.version >= 10.3) {
                if (left == 0) return 0;
                items = at[0] != 0;
                used = 1;
            }
            if (items) {
                for (int grid = 0; grid < 2; ++grid) {
                    const size_t item = gridItemLength(at + used, left - used, d);
                    if (item == 0) return 0;
                    used += item;
                }
                return used;
            }
            const size_t name = textLength(at + used, left - used);
            if (name == 0) return 0;
            used += name;
            if (!embedded) return used;
            const size_t container = containerLength(at + used, left - used, 37, 48);
            return container == 0 ? 0 : used + container;
        }
        default:
            return 0;
    }
}

bool readTail(Reader* r, CoordinateSystemDefinition* d);

bool readFromProjection(Reader* r, CoordinateSystemDefinition* d) {
    ProjectionDefinition& p = d->projection;
    if (!r->u8(&p.type, "projection.type")) return false;
    if (p.type != kProjectionNone) {
        if (p.type > kSnakeGrid) {
            return r->failWith("projection.type: " + std::to_string(p.type) +
                               " is not a projection type");
        }
        if (!r->pair(&p.texts, "projection.name")) return false;
        double* const common[] = {&p.originLatitude, &p.centralMeridian, &p.falseNorthing,
                                  &p.falseEasting, &p.scale};
        for (double* value : common) {
            if (!r->f64(value, "projection")) return false;
        }
        if (d->version >= kVersionGridScale) {
            if (!r->f64(&p.gridScale, "projection.grid_scale") ||
                !r->f64(&p.orientationOffsetNorth, "projection.orientation_offset_north") ||
                !r->f64(&p.orientationOffsetEast, "projection.orientation_offset_east") ||
                !r->u8(&p.scaleOriginFlag, "projection.scale_origin")) {
                return false;
            }
            if (p.scaleOriginFlag != 0 &&
                !(r->u8(&p.scaleOriginKeptByte, "projection.scale_origin") &&
                  r->f64(&p.scaleOriginLatitude, "projection.scale_origin.latitude") &&
                  r->f64(&p.scaleOriginLongitude, "projection.scale_origin.longitude") &&
                  r->f64(&p.scaleOriginKeptValue, "projection.scale_origin"))) {
                return false;
            }
        }
        if (!r->u8(&p.fixedRadiusKeptByte, "projection.fixed_radius") ||
            !r->u8(&p.useFixedRadius, "projection.fixed_radius") ||
            !r->f64(&p.fixedRadius, "projection.fixed_radius")) {
            return false;
        }
        bool unknown = false;
        const Reader before = *r;
        if (!readProjectionBlock(r, d, &unknown)) {
            if (!unknown) return false;
            *r = before;
            p.opaque = true;
            return readOpaqueBlock(r, d, &p.blockBytes, readTail, "projection.block",
                                   preferredProjectionLength(*r, *d)) &&
                   (d->projection.opaque = true);
        }
    }
    return readTail(r, d);
}

bool readSubObject(Reader* r, TextGroup* texts, double* values, size_t count, bool* present,
                   uint8_t* presentByte, const char* field) {
    uint8_t flag = 0;
    if (!r->u8(&flag, field)) return false;
    *present = flag != 0;
    if (*present) *presentByte = flag;
    if (!*present) return true;
    if (!r->pair(texts, field)) return false;
    for (size_t i = 0; i < count; ++i) {
        if (!r->f64(&values[i], field)) return false;
    }
    return true;
}

bool readShiftGridSection(Reader* r, CoordinateSystemDefinition* d);

// From the vertical section to the end.
bool readTail(Reader* r, CoordinateSystemDefinition* d) {
    VerticalDefinition& v = d->vertical;
    if (!r->u8(&v.type, "vertical.type")) return false;
    if (v.type != kVerticalNone) {
        if (!r->pair(&v.leading, "vertical.leading_name") ||
            !r->pair(&v.geoid, "vertical.geoid_name") || !readVerticalBlock(r, d)) {
            return false;
        }
    }
    if (!readSubObject(r, &d->horizontalAdjustment.texts, d->horizontalAdjustment.values.data(),
                       6, &d->horizontalAdjustment.present, &d->horizontalAdjustment.presentByte,
                       "horizontal_adjustment") ||
        !readSubObject(r, &d->verticalAdjustment.texts, d->verticalAdjustment.values.data(), 5,
                       &d->verticalAdjustment.present, &d->verticalAdjustment.presentByte,
                       "vertical_adjustment")) {
        return false;
    }
    if (d->version != kVersionMinimum) {
        double pairValues[14];
        if (!readSubObject(r, &d->siteHelmert.texts, pairValues, 14, &d->siteHelmert.present,
                           &d->siteHelmert.presentByte, "site_helmert")) {
            return false;
        }
        if (d->siteHelmert.present) {
            for (int i = 0; i < 7; ++i) {
                d->siteHelmert.position[i] = pairValues[i];
                d->siteHelmert.elevation[i] = pairValues[7 + i];
            }
        }
    }
    return readShiftGridSection(r, d);
}

bool readEnd(Reader* r, CoordinateSystemDefinition* d);

bool readShiftGridSection(Reader* r, CoordinateSystemDefinition* d) {
    if (d->version == kVersionMinimum || !(d->version > kVersionShiftGrid)) return readEnd(r, d);
    uint8_t flag = 0;
    if (!r->u8(&flag, "shift_grid")) return false;
    d->shiftGrid.present = flag != 0;
    if (d->shiftGrid.present) d->shiftGrid.presentByte = flag;
    if (!d->shiftGrid.present) return readEnd(r, d);
    if (!r->pair(&d->shiftGrid.texts, "shift_grid.name")) return false;
    // Named by its container file up to version 10.5 or with files named; carried otherwise.
    const size_t named = d->version <= 10.5 || d->fileMode == 1
                             ? textLength(r->here(), r->remaining())
                             : containerLength(r->here(), r->remaining(), 34, 42);
    return readOpaqueBlock(r, d, &d->shiftGrid.blockBytes, readEnd, "shift_grid.block", named);
}

// From the valid range to the end (versions other than 1.0), then any bytes after it.
bool readEnd(Reader* r, CoordinateSystemDefinition* d) {
    if (d->version != kVersionMinimum) {
        if (!r->f64(&d->validSouth, "valid_range.south") ||
            !r->f64(&d->validWest, "valid_range.west") ||
            !r->f64(&d->validNorth, "valid_range.north") ||
            !r->f64(&d->validEast, "valid_range.east")) {
            return false;
        }
        for (uint8_t& flag : d->conventionFlags) {
            if (!r->u8(&flag, "conventions")) return false;
        }
        std::u16string* const wides[] = {
            &d->coordinateSystem.wide,        &d->zone.wide,
            &d->site.wide,                    &d->datum.leading.wide,
            &d->datum.datum.wide,             &d->datum.ellipsoid.wide,
            &d->projection.texts.wide,        &d->vertical.leading.wide,
            &d->vertical.geoid.wide,          &d->horizontalAdjustment.texts.wide,
            &d->verticalAdjustment.texts.wide, &d->siteHelmert.texts.wide};
        for (std::u16string* wide : wides) {
            if (!r->wide(wide, "wide_names")) return false;
        }
        if (d->version > kVersionShiftGrid &&
            !r->wide(&d->shiftGrid.texts.wide, "shift_grid.wide_name")) {
            return false;
        }
        if (d->version >= kVersionReservedByte &&
            !r->u8(&d->reservedTailByte, "reserved_tail_byte")) {
            return false;
        }
        if (d->version >= kVersionFurtherTexts) {
            std::string* const further[] = {&d->coordinateSystem.further, &d->zone.further,
                                            &d->site.further, &d->datum.datum.further,
                                            &d->datum.ellipsoid.further,
                                            &d->vertical.geoid.further};
            for (std::string* text : further) {
                if (!r->text(text, "further_texts")) return false;
            }
        }
    }
    return r->bytes(&d->trailingBytes, r->remaining(), "trailing_bytes");
}

bool readAll(Reader* r, CoordinateSystemDefinition* d) {
    if (r->remaining() < sizeof(vorex::kCsibMagic) ||
        std::memcmp(r->here(), vorex::kCsibMagic, sizeof(vorex::kCsibMagic)) != 0) {
        return r->failWith("magic: the bytes do not start with \"KVR CSIB\"");
    }
    std::vector<uint8_t> magic;
    r->bytes(&magic, sizeof(vorex::kCsibMagic), "magic");
    // The version decides the byte order: read as stored, else byte-reversed.
    Reader probe = *r;
    double version = 0.0;
    if (!probe.f64(&version, "version")) return r->fail("version");
    if (!(version >= kVersionMinimum && version <= kVersionMaximum)) {
        probe = *r;
        probe.setSwap(1);
        if (!probe.f64(&version, "version") ||
            !(version >= kVersionMinimum && version <= kVersionMaximum)) {
            return r->failWith("version: not between 1.0 and 20.0 in either byte order");
        }
        d->bigEndian = true;
    }
    *r = probe;
    d->version = version;
    if (!r->pair(&d->coordinateSystem, "coordinate_system.name") ||
        !r->pair(&d->zone, "zone.name") || !r->pair(&d->site, "site.name")) {
        return false;
    }
    std::vector<uint8_t> reserved;
    if (!r->bytes(&reserved, d->reserved.size(), "reserved")) return false;
    std::memcpy(d->reserved.data(), reserved.data(), reserved.size());
    DatumDefinition& datum = d->datum;
    if (!r->u8(&d->fileMode, "file_mode") || !r->u8(&datum.type, "datum.type") ||
        !r->pair(&datum.leading, "datum.leading_name") ||
        !r->pair(&datum.datum, "datum.name") || !r->pair(&datum.ellipsoid, "ellipsoid.name") ||
        !r->f64(&datum.semiMajorAxis, "ellipsoid.semi_major_axis") ||
        !r->f64(&datum.semiMinorAxis, "ellipsoid.semi_minor_axis")) {
        return false;
    }
    if (datum.type == kDatumMultipleRegression || datum.type == kDatumTransformationDataFile) {
        datum.opaque = true;
        const bool embedded = d->fileMode != 1;
        const size_t preferred =
            datum.type == kDatumTransformationDataFile
                ? nameAndTaggedLength(r->here(), r->remaining(), embedded)
                : multipleRegressionLength(r->here(), r->remaining(), embedded, d->version);
        return readOpaqueBlock(r, d, &datum.blockBytes, readFromProjection, "datum.block",
                               preferred) &&
               (d->datum.opaque = true);
    }
    return readDatumBlock(r, d) && readFromProjection(r, d);
}

// Writing.

class Blocks {
  public:
    explicit Blocks(uint8_t swap) : m_swap(swap) {}
    ~Blocks() {
        for (CsibOutput& out : m_outputs) vorex::freeCsibOutput(&out);
    }
    Blocks(const Blocks&) = delete;
    Blocks& operator=(const Blocks&) = delete;
    CsibOutput* add() {
        m_outputs.emplace_back();
        vorex::initCsibOutput(&m_outputs.back(), m_swap);
        return &m_outputs.back();
    }
    static vorex::CsibBlock view(const CsibOutput* out) { return {out->bytes, out->size}; }
    bool ok() const {
        for (const CsibOutput& out : m_outputs) {
            if (out.status != kStatusOk) return false;
        }
        return true;
    }

  private:
    uint8_t m_swap;
    std::vector<CsibOutput> m_outputs;  // reserved up front: views point into them
  public:
    void reserve(size_t count) { m_outputs.reserve(count); }
};

void writeGridItem(CsibOutput* out, const CoordinateSystemDefinition& d, const GridItem& item) {
    const bool external = d.fileMode == 1;
    if (external || d.version >= kVersionGridItemName) vorex::writeText(out, item.fileName.c_str());
    if (!external) {
        vorex::writeBytes(out, item.image.data(), static_cast<uint32_t>(item.image.size()));
    }
}

bool checkGridItem(const CoordinateSystemDefinition& d, const GridItem& item,
                   const std::string& field, std::string* problem) {
    const bool external = d.fileMode == 1;
    if (external && !item.image.empty()) {
        *problem = field + ": an embedded grid image with file mode 1 (files named, not carried)";
        return false;
    }
    if (!external) {
        if (embeddedGridImageSize(item.image.data(), item.image.size()) != item.image.size()) {
            *problem = field + ": file mode " + std::to_string(d.fileMode) +
                       " carries the grid, and the embedded image is missing or not a grid image";
            return false;
        }
        if (!(d.version >= kVersionGridItemName) && !item.fileName.empty()) {
            *problem = field + ".file: a CSIB before version 1.1 with embedded grids stores no file name";
            return false;
        }
    }
    return true;
}

void writeProjectionBlock(CsibOutput* out, const CoordinateSystemDefinition& d) {
    const ProjectionDefinition& p = d.projection;
    if (p.opaque) {
        vorex::writeBytes(out, p.blockBytes.data(), static_cast<uint32_t>(p.blockBytes.size()));
        return;
    }
    switch (p.type) {
        case kAlbersEqualAreaConic:
            vorex::writeF64(out, p.standardParallel1);
            vorex::writeF64(out, p.standardParallel2);
            break;
        case kCassiniSoldner:
            vorex::writeCassiniSoldnerBlock(out);
            break;
        case kKrovak:
            vorex::writeKrovakBlock(out, d.version, p.ferroOffset);
            break;
        case kLambertConformalConic:
            vorex::writeU8(out, p.lambertVariant);
            if (p.lambertVariant != kLambertOneParallel) {
                vorex::writeF64(out, p.standardParallel1);
                vorex::writeF64(out, p.standardParallel2);
            }
            break;
        case kMercator:
            vorex::writeMercatorBlock(out);
            break;
        case kNewZealandMapGrid:
            vorex::writeNewZealandMapGridBlock(out);
            break;
        case kHotineObliqueMercator:
            vorex::writeU8(out, p.hotineMode);
            vorex::writeU8(out, p.hotineRectify);
            vorex::writeU8(out, p.hotineCentre);
            if (p.hotineMode == kHotineTwoPoints) {
                vorex::writeF64(out, p.hotineLatitude1);
                vorex::writeF64(out, p.hotineLongitude1);
                vorex::writeF64(out, p.hotineLatitude2);
                vorex::writeF64(out, p.hotineLongitude2);
            } else {
                vorex::writeF64(out, p.hotineAngle);
            }
            break;
        case kObliqueStereographic:
            vorex::writeObliqueStereographicBlock(out);
            break;
        case kTopocentricTangentPlane:
            vorex::writeTopocentricTangentPlaneBlock(out, p.topocentricRotation,
                                                     p.topocentricHeight, p.topocentricElevation);
            break;
        case kPolarStereographic:
            vorex::writePolarStereographicBlock(out);
            break;
        case kFixedOriginPolynomialGrid:
            vorex::writeFixedOriginPolynomialGridBlock(out);
            break;
        case kEarthCentredPlaneGrid: {
            const vorex::EarthCentredPlaneGridDefinition grid = {
                p.earthCentred[0], p.earthCentred[1], p.earthCentred[2], p.earthCentred[3],
                p.earthCentred[4], p.earthCentred[5], p.earthCentred[6], p.earthCentred[7],
                p.earthCentred[8], p.earthCentred[9]};
            vorex::writeEarthCentredPlaneGridBlock(out, &grid);
            break;
        }
        case kTransverseMercator:
            vorex::writeTransverseMercatorBlock(out);
            break;
        case kTransverseMercatorGridCorrection:
            writeGridItem(out, d, p.northingGrid);
            writeGridItem(out, d, p.eastingGrid);
            break;
        case kTransverseMercatorPolynomialCorrection:
            vorex::writeU8(out, p.polynomialVariant);
            break;
        case kFixedConstantObliqueCylinder:
            vorex::writeFixedConstantObliqueCylinderBlock(out);
            break;
        case kDoubleStereographic:
            vorex::writeDoubleStereographicBlock(out);
            break;
        default:
            break;  // gaussian oblique cylinder: no block
    }
}

bool hasText(const std::string& text) { return !text.empty(); }

bool checkTexts(const TextGroup& group, const std::string& field, std::string* problem) {
    const std::string* const texts[] = {&group.name, &group.second, &group.further};
    for (const std::string* text : texts) {
        if (text->find('\0') != std::string::npos) {
            *problem = field + ": a text holds a zero byte, which would end it in the CSIB";
            return false;
        }
    }
    if (group.wide.find(u'\0') != std::u16string::npos) {
        *problem = field + ": the wide name holds a zero unit, which would end it in the CSIB";
        return false;
    }
    return true;
}

// What the chosen version cannot store.
bool checkStorable(const CoordinateSystemDefinition& d, std::string* problem) {
    if (!(d.version >= kVersionMinimum && d.version <= kVersionMaximum)) {
        *problem = "version: " + std::to_string(d.version) + " is outside 1.0 to 20.0";
        return false;
    }
    const struct {
        const TextGroup* group;
        const char* field;
        bool hasFurther;
    } groups[] = {{&d.coordinateSystem, "coordinate_system", true},
                  {&d.zone, "zone", true},
                  {&d.site, "site", true},
                  {&d.datum.leading, "datum.leading", false},
                  {&d.datum.datum, "datum", true},
                  {&d.datum.ellipsoid, "ellipsoid", true},
                  {&d.projection.texts, "projection", false},
                  {&d.vertical.leading, "vertical.leading", false},
                  {&d.vertical.geoid, "vertical.geoid", true},
                  {&d.horizontalAdjustment.texts, "horizontal_adjustment", false},
                  {&d.verticalAdjustment.texts, "vertical_adjustment", false},
                  {&d.siteHelmert.texts, "site_helmert", false},
                  {&d.shiftGrid.texts, "shift_grid", false}};
    for (const auto& g : groups) {
        if (!checkTexts(*g.group, g.field, problem)) return false;
        if (d.version == kVersionMinimum && !g.group->wide.empty()) {
            *problem = std::string(g.field) + ".wide_name: a version 1.0 CSIB stores no wide names";
            return false;
        }
        if (!(d.version >= kVersionFurtherTexts) && hasText(g.group->further)) {
            *problem = std::string(g.field) + ".further_text: stored from version 11.0 on";
            return false;
        }
        if (!g.hasFurther && hasText(g.group->further)) {
            *problem = std::string(g.field) + ".further_text: this part has no further text";
            return false;
        }
    }
    const std::array<uint8_t, 7> defaultFlags{1, 1, 1, 1, 1, 1, 2};
    if (d.version == kVersionMinimum &&
        (d.validSouth != 0.0 || d.validWest != 0.0 || d.validNorth != 0.0 || d.validEast != 0.0 ||
         std::signbit(d.validSouth) || std::signbit(d.validWest) || std::signbit(d.validNorth) ||
         std::signbit(d.validEast))) {
        *problem = "valid_range: a version 1.0 CSIB stores no valid range";
        return false;
    }
    if (d.version == kVersionMinimum && d.conventionFlags != defaultFlags) {
        *problem = "conventions: a version 1.0 CSIB stores no convention flags";
        return false;
    }
    if (d.version == kVersionMinimum && d.siteHelmert.present) {
        *problem = "site_helmert: a version 1.0 CSIB stores no site seven-parameter pair";
        return false;
    }
    if (d.shiftGrid.present && !(d.version > kVersionShiftGrid)) {
        *problem = "shift_grid: stored in CSIBs above version 10.2 only";
        return false;
    }
    const ProjectionDefinition& p = d.projection;
    if (p.type != kProjectionNone && !(d.version >= kVersionGridScale) &&
        (p.gridScale != 1.0 || p.orientationOffsetNorth != 0.0 || p.orientationOffsetEast != 0.0 ||
         p.scaleOriginFlag != 0)) {
        *problem = "projection.grid_scale: grid scale, orientation offsets and scale origin are "
                   "stored from version 1.4 on";
        return false;
    }
    if (p.type == kProjectionNone && p.opaque) {
        *problem = "projection.block: a block without a projection";
        return false;
    }
    const DatumDefinition& datum = d.datum;
    if (!datum.opaque && datum.type == kDatumShiftGrids) {
        if (!checkGridItem(d, datum.latitudeGrid, "datum.latitude_grid", problem) ||
            !checkGridItem(d, datum.longitudeGrid, "datum.longitude_grid", problem)) {
            return false;
        }
        const bool height = d.version >= kVersionShiftGridMarker &&
                            datum.heightMarker != kNoHeightGridMarker;
        if (height && !checkGridItem(d, datum.heightGrid, "datum.height_grid", problem)) {
            return false;
        }
        if (!height && (!datum.heightGrid.fileName.empty() || !datum.heightGrid.image.empty())) {
            *problem = d.version >= kVersionShiftGridMarker
                           ? "datum.height_grid: given, but the marker byte 15 says none follows"
                           : "datum.height_grid: a CSIB before version 1.2 stores no height grid";
            return false;
        }
    }
    if (!p.opaque && p.type == kTransverseMercatorGridCorrection &&
        (!checkGridItem(d, p.northingGrid, "projection.northing_grid", problem) ||
         !checkGridItem(d, p.eastingGrid, "projection.easting_grid", problem))) {
        return false;
    }
    if (!d.vertical.opaque && d.vertical.type == kVerticalGeoidGrid &&
        !checkGridItem(d, d.vertical.geoidGrid, "vertical.geoid_grid", problem)) {
        return false;
    }
    if (d.datum.type == kDatumGridFile && !datum.opaque &&
        datum.gridFileName.find('\0') != std::string::npos) {
        *problem = "datum.grid_file: the name holds a zero byte";
        return false;
    }
    if (p.type == kKrovak && !(d.version > kVersionKrovakBlock) &&
        p.ferroOffset != ProjectionDefinition{}.ferroOffset) {
        *problem = "projection.ferro_offset: stored in CSIBs above version 1.2 only (earlier "
                   "ones take 17 deg 40')";
        return false;
    }
    return true;
}

const char* textOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }
const char16_t* wideOrNull(const std::u16string& text) {
    return text.empty() ? nullptr : text.c_str();
}

}  // namespace

size_t embeddedGridImageSize(const uint8_t* image, size_t available) {
    if (image == nullptr || available < vorex::kGridHeaderSize) return 0;
    auto i32 = [&](size_t at, bool big) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = image[at + (big ? 3 - i : i)];
            value |= static_cast<uint32_t>(byte) << (8 * i);
        }
        return static_cast<int32_t>(value);
    };
    int32_t countY = i32(96, false);
    int32_t countX = i32(100, false);
    auto outside = [](int32_t count) { return count < 0 || count > vorex::kGridMaxCount; };
    if (outside(countY) && outside(countX)) {
        countY = i32(96, true);
        countX = i32(100, true);
    }
    if (countY <= 0 || countX <= 0 || outside(countY) || outside(countX)) return 0;
    uint32_t valueType = 0;
    uint8_t elementSize = 0;
    if (vorex::gridValueType(image[141], &valueType, &elementSize) != kStatusOk) return 0;
    const uint64_t size = static_cast<uint64_t>(countX) * static_cast<uint64_t>(countY) *
                              elementSize + vorex::kGridHeaderSize + vorex::kGridImageTrailerSize;
    return size <= available ? static_cast<size_t>(size) : 0;
}

bool decodeCsib(const uint8_t* bytes, size_t size, CoordinateSystemDefinition* definition,
                std::string* problem) {
    if (bytes == nullptr || size > 0xFFFFFFFFu) {
        *problem = "the CSIB is missing or larger than 4 GiB";
        return false;
    }
    Reader reader(bytes, size);
    CoordinateSystemDefinition d;
    d.bigEndian = false;
    // Fields a CSIB of this version does not hold keep the model's defaults.
    if (!readAll(&reader, &d)) {
        *problem = reader.problem().empty() ? "the CSIB cannot be read" : reader.problem();
        return false;
    }
    *definition = d;
    return true;
}

bool encodeCsib(const CoordinateSystemDefinition& definition, std::vector<uint8_t>* bytes,
                std::string* problem) {
    const CoordinateSystemDefinition& d = definition;
    if (!checkStorable(d, problem)) return false;
    if (d.horizontalAdjustment.presentByte == 0 || d.verticalAdjustment.presentByte == 0 ||
        d.siteHelmert.presentByte == 0 || d.shiftGrid.presentByte == 0) {
        *problem = "present_byte: 0 means absent";
        return false;
    }
    const uint8_t swap = d.bigEndian ? 1 : 0;
    Blocks blocks(swap);
    blocks.reserve(8);

    vorex::CsibDescription c;
    vorex::initCsibDescription(&c);
    c.version = d.version;
    c.swapBytes = swap;
    c.coordinateSystemName = textOrNull(d.coordinateSystem.name);
    c.coordinateSystemSecond = textOrNull(d.coordinateSystem.second);
    c.zoneName = textOrNull(d.zone.name);
    c.zoneSecond = textOrNull(d.zone.second);
    c.siteName = textOrNull(d.site.name);
    c.siteSecond = textOrNull(d.site.second);
    std::memcpy(c.reserved, d.reserved.data(), sizeof(c.reserved));
    c.gridFilesExternal = d.fileMode;

    const DatumDefinition& datum = d.datum;
    c.datumType = datum.type;
    c.leadingDatumName = textOrNull(datum.leading.name);
    c.leadingDatumSecond = textOrNull(datum.leading.second);
    c.datumName = textOrNull(datum.datum.name);
    c.datumSecond = textOrNull(datum.datum.second);
    c.ellipsoidName = textOrNull(datum.ellipsoid.name);
    c.ellipsoidSecond = textOrNull(datum.ellipsoid.second);
    c.semiMajorAxis = datum.semiMajorAxis;
    c.semiMinorAxis = datum.semiMinorAxis;
    CsibOutput* datumBlock = blocks.add();
    if (datum.opaque) {
        vorex::writeBytes(datumBlock, datum.blockBytes.data(),
                          static_cast<uint32_t>(datum.blockBytes.size()));
    } else {
        switch (datum.type) {
            case kDatumNone:
                break;
            case kDatumMolodensky:
                vorex::writeMolodenskyBlock(datumBlock, datum.molodensky.data());
                break;
            case kDatumSevenParameter:
                vorex::writeSevenParameterBlock(datumBlock, datum.sevenParameter.data());
                break;
            case kDatumShiftGrids:
                writeGridItem(datumBlock, d, datum.latitudeGrid);
                writeGridItem(datumBlock, d, datum.longitudeGrid);
                if (d.version >= kVersionShiftGridMarker) {
                    vorex::writeU8(datumBlock, datum.heightMarker);
                    if (datum.heightMarker != kNoHeightGridMarker) {
                        writeGridItem(datumBlock, d, datum.heightGrid);
                    }
                }
                break;
            case kDatumGridFile:
                vorex::writeText(datumBlock, datum.gridFileName.c_str());
                break;
            default:
                *problem = "datum.type: " + std::to_string(datum.type) +
                           " has no block this model can write (give its block as bytes)";
                return false;
        }
    }
    c.datumBlock = Blocks::view(datumBlock);

    const ProjectionDefinition& p = d.projection;
    c.projectionType = p.type;
    if (p.type > kSnakeGrid) {
        *problem = "projection.type: " + std::to_string(p.type) + " is not a projection type";
        return false;
    }
    if (p.type != kProjectionNone) {
        if (!p.opaque && (p.type == kCombinedProjectionGrid || p.type == kSnakeGrid)) {
            *problem = std::string("projection.type: ") + projectionTypeName(p.type) +
                       " has no block this model can write (give its block as bytes)";
            return false;
        }
        c.projectionName = textOrNull(p.texts.name);
        c.projectionSecond = textOrNull(p.texts.second);
        c.originLatitude = p.originLatitude;
        c.centralMeridian = p.centralMeridian;
        c.falseNorthing = p.falseNorthing;
        c.falseEasting = p.falseEasting;
        c.projScale = p.scale;
        c.gridScale = p.gridScale;
        c.orientationOffsetNorth = p.orientationOffsetNorth;
        c.orientationOffsetEast = p.orientationOffsetEast;
        c.scaleOriginFlag = p.scaleOriginFlag;
        c.scaleOriginKeptByte = p.scaleOriginKeptByte;
        c.scaleOriginLatitude = p.scaleOriginLatitude;
        c.scaleOriginLongitude = p.scaleOriginLongitude;
        c.scaleOriginKeptValue = p.scaleOriginKeptValue;
        c.fixedRadiusKeptByte = p.fixedRadiusKeptByte;
        c.useFixedRadius = p.useFixedRadius;
        c.fixedRadius = p.fixedRadius;
        CsibOutput* block = blocks.add();
        writeProjectionBlock(block, d);
        c.projectionBlock = Blocks::view(block);
    }

    const VerticalDefinition& v = d.vertical;
    c.verticalType = v.type;
    if (v.type > kVerticalConstant) {
        *problem = "vertical.type: " + std::to_string(v.type) + " is not a vertical type";
        return false;
    }
    if (v.type != kVerticalNone) {
        c.leadingVerticalName = textOrNull(v.leading.name);
        c.leadingVerticalSecond = textOrNull(v.leading.second);
        c.geoidName = textOrNull(v.geoid.name);
        c.geoidSecond = textOrNull(v.geoid.second);
        CsibOutput* block = blocks.add();
        if (v.opaque) {
            vorex::writeBytes(block, v.blockBytes.data(), static_cast<uint32_t>(v.blockBytes.size()));
        } else if (v.type == kVerticalGeoidGrid) {
            writeGridItem(block, d, v.geoidGrid);
        } else if (v.type == kVerticalTiltedPlane) {
            vorex::writeTiltedPlaneBlock(block, v.tiltedPlane.data());
        } else {
            vorex::writeConstantSeparationBlock(block, v.separation);
        }
        c.verticalBlock = Blocks::view(block);
    }

    const HorizontalAdjustmentDefinition& h = d.horizontalAdjustment;
    c.horizontalAdjustmentPresent = h.present ? h.presentByte : 0;
    if (h.present) {
        c.horizontalAdjustmentName = textOrNull(h.texts.name);
        c.horizontalAdjustmentSecond = textOrNull(h.texts.second);
        CsibOutput* block = blocks.add();
        vorex::writeHorizontalAdjustmentBlock(block, h.values.data());
        c.horizontalAdjustmentBlock = Blocks::view(block);
    }
    const VerticalAdjustmentDefinition& va = d.verticalAdjustment;
    c.verticalAdjustmentPresent = va.present ? va.presentByte : 0;
    if (va.present) {
        c.verticalAdjustmentName = textOrNull(va.texts.name);
        c.verticalAdjustmentSecond = textOrNull(va.texts.second);
        CsibOutput* block = blocks.add();
        vorex::writeVerticalAdjustmentBlock(block, va.values.data());
        c.verticalAdjustmentBlock = Blocks::view(block);
    }
    const SiteHelmertDefinition& s = d.siteHelmert;
    c.siteHelmertPresent = s.present ? s.presentByte : 0;
    if (s.present) {
        c.siteHelmertName = textOrNull(s.texts.name);
        c.siteHelmertSecond = textOrNull(s.texts.second);
        CsibOutput* block = blocks.add();
        vorex::writeSevenParameterBlock(block, s.position.data());
        vorex::writeSevenParameterBlock(block, s.elevation.data());
        c.siteHelmertBlock = Blocks::view(block);
    }
    c.shiftGridPresent = d.shiftGrid.present ? d.shiftGrid.presentByte : 0;
    if (d.shiftGrid.present) {
        c.shiftGridName = textOrNull(d.shiftGrid.texts.name);
        c.shiftGridSecond = textOrNull(d.shiftGrid.texts.second);
        CsibOutput* block = blocks.add();
        vorex::writeBytes(block, d.shiftGrid.blockBytes.data(),
                          static_cast<uint32_t>(d.shiftGrid.blockBytes.size()));
        c.shiftGridBlock = Blocks::view(block);
    }
    c.validSouth = d.validSouth;
    c.validWest = d.validWest;
    c.validNorth = d.validNorth;
    c.validEast = d.validEast;
    std::memcpy(c.conventionFlags, d.conventionFlags.data(), sizeof(c.conventionFlags));
    const std::u16string* const wides[vorex::kWideNameCount] = {
        &d.coordinateSystem.wide,         &d.zone.wide,
        &d.site.wide,                     &datum.leading.wide,
        &datum.datum.wide,                &datum.ellipsoid.wide,
        &p.texts.wide,                    &v.leading.wide,
        &v.geoid.wide,                    &h.texts.wide,
        &va.texts.wide,                   &s.texts.wide,
        &d.shiftGrid.texts.wide};
    for (int i = 0; i < vorex::kWideNameCount; ++i) c.wideNames[i] = wideOrNull(*wides[i]);
    const std::string* const further[vorex::kFurtherTextCount] = {
        &d.coordinateSystem.further, &d.zone.further, &d.site.further,
        &datum.datum.further,        &datum.ellipsoid.further, &v.geoid.further};
    size_t furtherLength = 0;
    for (int i = 0; i < vorex::kFurtherTextCount; ++i) {
        c.furtherTexts[i] = textOrNull(*further[i]);
        furtherLength += further[i]->size() + 1;
    }
    if (!blocks.ok()) {
        *problem = "a method block could not be written (out of memory)";
        return false;
    }

    CsibOutput out;
    vorex::initCsibOutput(&out, swap);
    const EngineStatus status = vorex::writeCsib(&c, &out);
    if (status != kStatusOk) {
        vorex::freeCsibOutput(&out);
        *problem = "the CSIB writer refused the definition (status " + std::to_string(status) + ")";
        return false;
    }
    bytes->assign(out.bytes, out.bytes + out.size);
    vorex::freeCsibOutput(&out);
    // The writer leaves the reserved byte before the further texts zero.
    if (d.version != kVersionMinimum && d.version >= kVersionReservedByte) {
        const size_t after = d.version >= kVersionFurtherTexts ? furtherLength : 0;
        (*bytes)[bytes->size() - after - 1] = d.reservedTailByte;
    } else if (d.reservedTailByte != 0) {
        *problem = "reserved_tail_byte: stored from version 10.1 on";
        return false;
    }
    bytes->insert(bytes->end(), d.trailingBytes.begin(), d.trailingBytes.end());
    return true;
}

}  // namespace vorex_definition
