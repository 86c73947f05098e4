// Writing a CSIB from a description of its fields, in layout order and with the reader's
// version gates: exactly 1.0 ends after the vertical adjustment, 1.4 adds the grid scale
// and scale origin, 10.1 the reserved byte, above 10.2 the projection shift grid, 11.0 the
// further texts.
#include "engine/base/csib_writer.h"

#include "engine/base/csib_reader.h"
#include "engine/base/points.h"
#include "engine/site/site_adjustments.h"

namespace vorex {
namespace {

constexpr double kMinVersion = 1.0;
constexpr double kMaxVersion = 20.0;
constexpr double kVersionGridScale = 1.4;
constexpr double kVersionReservedByte = 10.1;
constexpr double kVersionShiftGrid = 10.2;  // the section exists above this version
constexpr double kVersionFurtherTexts = 11.0;
constexpr uint8_t kReservedFill = 0xCD;

EngineStatus writeBlock(CsibOutput* out, const CsibBlock& block) {
    return writeBytes(out, block.bytes, block.size);
}

void writeTextPair(CsibOutput* out, const char* name, const char* second) {
    writeText(out, name);
    writeText(out, second);
}

// A sub-object section after its presence byte: two texts and the block.
void writeSection(CsibOutput* out, const char* name, const char* second, const CsibBlock& block) {
    writeTextPair(out, name, second);
    writeBlock(out, block);
}

bool fixedBlockFits(uint8_t present, const CsibBlock& block, uint32_t size) {
    return present == 0 || (block.size == size && block.bytes != nullptr);
}

void writeProjectionHeader(const CsibDescription* d, CsibOutput* out) {
    writeTextPair(out, d->projectionName, d->projectionSecond);
    writeF64(out, d->originLatitude);
    writeF64(out, d->centralMeridian);
    writeF64(out, d->falseNorthing);
    writeF64(out, d->falseEasting);
    writeF64(out, d->projScale);
    if (d->version >= kVersionGridScale) {
        writeF64(out, d->gridScale);
        writeF64(out, d->orientationOffsetNorth);
        writeF64(out, d->orientationOffsetEast);
        writeU8(out, d->scaleOriginFlag);
        if (d->scaleOriginFlag != 0) {
            writeU8(out, d->scaleOriginKeptByte);
            writeF64(out, d->scaleOriginLatitude);
            writeF64(out, d->scaleOriginLongitude);
            writeF64(out, d->scaleOriginKeptValue);
        }
    }
    writeU8(out, d->fixedRadiusKeptByte);
    writeU8(out, d->useFixedRadius);
    writeF64(out, d->fixedRadius);
}

// Rows from the site seven-parameter pair to the end (versions other than 1.0).
void writeTail(const CsibDescription* d, CsibOutput* out) {
    writeU8(out, d->siteHelmertPresent);
    if (d->siteHelmertPresent != 0) {
        writeSection(out, d->siteHelmertName, d->siteHelmertSecond, d->siteHelmertBlock);
    }
    const bool hasShiftGridSection = d->version > kVersionShiftGrid;
    if (hasShiftGridSection) {
        writeU8(out, d->shiftGridPresent);
        if (d->shiftGridPresent != 0) {
            writeSection(out, d->shiftGridName, d->shiftGridSecond, d->shiftGridBlock);
        }
    }
    writeF64(out, d->validSouth);
    writeF64(out, d->validWest);
    writeF64(out, d->validNorth);
    writeF64(out, d->validEast);
    writeBytes(out, d->conventionFlags, sizeof(d->conventionFlags));
    for (int i = 0; i < kWideShiftGrid; ++i) writeWideText(out, d->wideNames[i]);
    if (hasShiftGridSection) writeWideText(out, d->wideNames[kWideShiftGrid]);
    if (d->version >= kVersionReservedByte) writeU8(out, 0);
    if (d->version >= kVersionFurtherTexts) {
        for (const char* text : d->furtherTexts) writeText(out, text);
    }
}

}  // namespace

void initCsibDescription(CsibDescription* description) {
    *description = CsibDescription{};
    description->version = 11.0;
    for (uint8_t& byte : description->reserved) byte = kReservedFill;
    description->gridFilesExternal = 1;
    description->semiMajorAxis = kWgs84SemiMajorAxis;
    description->semiMinorAxis = kWgs84SemiMinorAxis;
    description->projScale = 1.0;
    description->gridScale = 1.0;
    description->scaleOriginLatitude = kScaleOriginUnset;
    description->scaleOriginLongitude = kScaleOriginUnset;
    const uint8_t flags[kConventionFlagCount] = {1, 1, 1, 1, 1, 1, kConventionSet};
    for (int i = 0; i < kConventionFlagCount; ++i) description->conventionFlags[i] = flags[i];
}

EngineStatus writeCsib(const CsibDescription* description, CsibOutput* out) {
    if (description == nullptr || out == nullptr) return kStatusMissingOutput;
    if (out->status != kStatusOk) return out->status;
    const CsibDescription* d = description;
    // NaN is outside the range as well.
    if (!(d->version >= kMinVersion && d->version <= kMaxVersion)) return kStatusBadCsibVersion;
    // The reader takes these blocks at their fixed lengths.
    if (!fixedBlockFits(d->horizontalAdjustmentPresent, d->horizontalAdjustmentBlock,
                        kHorizontalAdjustmentBlockSize) ||
        !fixedBlockFits(d->verticalAdjustmentPresent, d->verticalAdjustmentBlock,
                        kVerticalAdjustmentBlockSize) ||
        (d->version != kMinVersion &&
         !fixedBlockFits(d->siteHelmertPresent, d->siteHelmertBlock, kSiteHelmertPairBlockSize))) {
        return kStatusBadCsib;
    }
    out->swapBytes = d->swapBytes != 0 ? 1 : 0;

    writeBytes(out, kCsibMagic, sizeof(kCsibMagic));
    writeF64(out, d->version);
    writeTextPair(out, d->coordinateSystemName, d->coordinateSystemSecond);
    writeTextPair(out, d->zoneName, d->zoneSecond);
    writeTextPair(out, d->siteName, d->siteSecond);
    writeBytes(out, d->reserved, sizeof(d->reserved));
    writeU8(out, d->gridFilesExternal);

    writeU8(out, d->datumType);
    writeTextPair(out, d->leadingDatumName, d->leadingDatumSecond);
    writeTextPair(out, d->datumName, d->datumSecond);
    writeTextPair(out, d->ellipsoidName, d->ellipsoidSecond);
    writeF64(out, d->semiMajorAxis);
    writeF64(out, d->semiMinorAxis);
    writeBlock(out, d->datumBlock);

    writeU8(out, d->projectionType);
    if (d->projectionType != 0) {
        writeProjectionHeader(d, out);
        writeBlock(out, d->projectionBlock);
    }

    writeU8(out, d->verticalType);
    if (d->verticalType != 0) {
        writeTextPair(out, d->leadingVerticalName, d->leadingVerticalSecond);
        writeTextPair(out, d->geoidName, d->geoidSecond);
        writeBlock(out, d->verticalBlock);
    }

    writeU8(out, d->horizontalAdjustmentPresent);
    if (d->horizontalAdjustmentPresent != 0) {
        writeSection(out, d->horizontalAdjustmentName, d->horizontalAdjustmentSecond,
                     d->horizontalAdjustmentBlock);
    }
    writeU8(out, d->verticalAdjustmentPresent);
    if (d->verticalAdjustmentPresent != 0) {
        writeSection(out, d->verticalAdjustmentName, d->verticalAdjustmentSecond,
                     d->verticalAdjustmentBlock);
    }

    if (d->version != kMinVersion) writeTail(d, out);
    return out->status;
}

}  // namespace vorex
