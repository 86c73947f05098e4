// Engine status codes: every constant carries its fixed number.
#include "engine/base/engine_status.h"

#include <gtest/gtest.h>

#include <set>
#include <type_traits>

namespace vorex {
namespace {

// Pins the engine's status codes to literal numbers, so that renumbering a constant breaks a test
// and not the code that relies on the value. A macro builds each table row from a constant, its
// expected number and the constant's own spelling. Both tests walk that one table: the first
// compares each pair and refuses repeated numbers, the second allows 100 as the sole positive
// value. A constant is checked only through its row, so a new one needs a row here.
static_assert(std::is_same<EngineStatus, int16_t>::value, "EngineStatus is a signed 16-bit value");

// The expected number is an int, wider than the 16-bit constant, so a row with an out-of-range
// number fails the comparison instead of being narrowed into a match.
struct StatusNumber {
    EngineStatus constant;
    int number;
    const char* name;
};

// The # operator keeps the spelling of the argument, which lets a failure message name the
// constant and not just its value.
#define VOREX_STATUS(name, number) \
    { name, number, #name }

// The numbers as the status table fixes them.
const StatusNumber kStatusNumbers[] = {
    VOREX_STATUS(kStatusOk, 0),
    VOREX_STATUS(kStatusWgs84HeightNotSettled, 100),
    VOREX_STATUS(kStatusNoProjection, -2),
    VOREX_STATUS(kStatusBadCsib, -5),
    VOREX_STATUS(kStatusBadCsibVersion, -6),
    VOREX_STATUS(kStatusBadDatumType, -8),
    VOREX_STATUS(kStatusBadProjectionType, -10),
    VOREX_STATUS(kStatusBadVerticalType, -12),
    VOREX_STATUS(kStatusOutsideGridArea, -16),
    VOREX_STATUS(kStatusMissingOutput, -18),
    VOREX_STATUS(kStatusNoPointScale19, -19),
    VOREX_STATUS(kStatusNoPointScale, -20),
    VOREX_STATUS(kStatusNoConvergence, -21),
    VOREX_STATUS(kStatusConvergenceUndefined, -22),
    VOREX_STATUS(kStatusCombinedFactorNoHeight, -24),
    VOREX_STATUS(kStatusNoHeightOrElevation, -25),
    VOREX_STATUS(kStatusOutOfMemory, -26),
    VOREX_STATUS(kStatusHeightNotSettled, -27),
    VOREX_STATUS(kStatusLatitudeBeyondPole, -28),
    VOREX_STATUS(kStatusNotConverged, -29),
    VOREX_STATUS(kStatusSingularPlaneMatrix, -30),
    VOREX_STATUS(kStatusNoConvergenceProjection, -31),
    VOREX_STATUS(kStatusNoScaleProjection, -32),
    VOREX_STATUS(kStatusNoSeparation, -33),
    VOREX_STATUS(kStatusAlbersNotConverged, -34),
    VOREX_STATUS(kStatusFilesAlreadyClosed, -36),
    VOREX_STATUS(kStatusFilesClosed, -37),
    VOREX_STATUS(kStatusOutsideSnakeGrid, -40),
    VOREX_STATUS(kStatusBadSnakeGrid, -41),
    VOREX_STATUS(kStatusFileOpenFailed, -101),
    VOREX_STATUS(kStatusFileReadFailed, -102),
    VOREX_STATUS(kStatusFileSeekFailed, -103),
    VOREX_STATUS(kStatusBadGridMagic, -104),
    VOREX_STATUS(kStatusBadInterpolationMethod, -105),
    VOREX_STATUS(kStatusBadDataFileFormat, -106),
    VOREX_STATUS(kStatusGridOutOfMemory, -107),
    VOREX_STATUS(kStatusOutsideGrid, -108),
    VOREX_STATUS(kStatusGridNoData, -109),
    VOREX_STATUS(kStatusRtcmGridTooLarge, -111),
    VOREX_STATUS(kStatusRtcmNoFileName, -112),
    VOREX_STATUS(kStatusGridOrderTooLarge, -113),
    VOREX_STATUS(kStatusRegressionFileUnreadable, -203),
    VOREX_STATUS(kStatusHelmertNoHeight, -301),
    VOREX_STATUS(kStatusSitePairNoHeight, -401),
    VOREX_STATUS(kStatusSitePairNoElevation, -402),
    VOREX_STATUS(kStatusEcefNoHeight, -501),
    VOREX_STATUS(kStatusEcefNotConverged, -502),
    VOREX_STATUS(kStatusRtcmNoHeight, -600),
    VOREX_STATUS(kStatusFloatingPointFault, -10000),
    VOREX_STATUS(kStatusUnknownCoordinateType, -10001),
    VOREX_STATUS(kStatusNoStartingCoordinate, -10002),
    VOREX_STATUS(kStatusGeodesicNotConverged, -20001),
    VOREX_STATUS(kStatusGeodesicLatitudeBeyondPole, -20002),
    VOREX_STATUS(kStatusGeodesicNotFinite, -20003),
};

#undef VOREX_STATUS

TEST(EngineStatus, EveryConstantHasItsNumber) {
    std::set<int> seen;
    for (const StatusNumber& s : kStatusNumbers) {
        EXPECT_EQ(static_cast<int>(s.constant), s.number) << s.name;
        // insert().second is false when the number is already in the set. Two rows with -19, for
        // example, would fail at the second one even if both matched their constants.
        EXPECT_TRUE(seen.insert(s.number).second) << s.name << " repeats a number";
    }
}

TEST(EngineStatus, OnlyOnePositiveValue) {
    for (const StatusNumber& s : kStatusNumbers) {
        // Zero is not greater than zero, so kStatusOk passes by without a check. Any other
        // positive constant has to be 100, and a new one with a different value fails here.
        if (s.constant > 0) {
            EXPECT_EQ(s.number, 100) << s.name;
        }
    }
}

}  // namespace
}  // namespace vorex
