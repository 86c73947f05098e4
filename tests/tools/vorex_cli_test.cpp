// The vorex program end to end: files of points through the built program, on the built-in
// default system and on CSIBs written here, against values found independently (ECEF closed
// forms, the meridian arc by numerical integration, round trips), and its failures: error
// lines for failing points, non-zero exits for bad CSIBs, unknown types and unreadable lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/csib_fields.h"
#include "engine/base/csib_writer.h"
#include "engine/base/temp_directory.h"
#include "engine/datum/datum_blocks.h"
#include "engine/grid/grid_file.h"
#include "engine/grid/grid_writer.h"
#include "engine/projection/hotine_oblique_mercator.h"
#include "engine/projection/lambert_conformal_conic.h"
#include "support/grid_item_fixtures.h"
#include "support/projection_fixture.h"
#include "support/test_support.h"
#include "tools/method_names.h"
#include "tools/vorex_program.h"

namespace {

// Each test starts the built program as a separate process, hands it points as standard input or
// as a file in a per-test scratch folder, then checks exit status, standard output and standard
// error. The early tests share one Transverse Mercator CSIB and compare parsed numbers with values
// computed here. The later table test expands placeholders into real paths and runs each row from
// a fixed working folder, because the search for data files depends on it. The last two tests
// replay the documentation's console examples and watch the progress line through a
// pseudo-terminal. Nothing calls the converter in-process, so what is checked is what a user at a
// shell would see.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr double kA = 6378137.0;
// The semi-minor axis in metres. Together with kA it fixes the ellipsoid for both reference
// formulas, so a change to one axis moves every expected value derived from them.
constexpr double kB = 6356752.3142;

using vorex_test::lines;
using vorex_test::numbers;
using vorex_test::readFile;
using RunResult = vorex_test::ProgramRun;

// WGS-84 (or any a, b) geodetic to ECEF, the closed form.
void ecef(double lat, double lon, double h, double xyz[3]) {
    // The squared eccentricity follows from the axes, about 0.00669438 here, so no third constant
    // can disagree with kA and kB.
    const double e2 = 1.0 - (kB * kB) / (kA * kA);
    // The radius of curvature in the prime vertical: kA on the equator, growing to kA squared over
    // kB at the poles. At latitude, longitude and height zero the result is therefore exactly
    // (6378137, 0, 0), which a later test expects as text.
    const double n = kA / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    xyz[0] = (n + h) * std::cos(lat) * std::cos(lon);
    xyz[1] = (n + h) * std::cos(lat) * std::sin(lon);
    // The factor 1 - e2 applies to the radius but not to the height, since height is measured
    // along the normal. At the pole the radius term reduces to kB, so z is kB + h.
    xyz[2] = (n * (1.0 - e2) + h) * std::sin(lat);
}

// Meridian arc from the equator to lat by Simpson's rule on a(1-e2)/(1-e2 sin^2)^(3/2).
double meridianArc(double lat) {
    const double e2 = 1.0 - (kB * kB) / (kA * kA);
    // Simpson's rule needs an even number of intervals, so this must stay even if it is changed.
    const int steps = 20000;
    const double h = lat / steps;
    double sum = 0.0;
    for (int i = 0; i <= steps; ++i) {
        const double s = std::sin(i * h);
        const double f = kA * (1.0 - e2) / std::pow(1.0 - e2 * s * s, 1.5);
        // The weights run 1, 4, 2, 4, ..., 2, 4, 1: the two ends count once, odd nodes four times
        // and inner even nodes twice.
        sum += f * (i == 0 || i == steps ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0));
    }
    // At 45 degrees this gives about 4984944.378 m. For latitude 0 the step is 0 and so is the
    // arc, with no special case.
    return sum * h / 3.0;
}

// Fixture for all the tests. GoogleTest builds a new one for each test, so every test has its own
// scratch folder and no test sees files that another one wrote.
class VorexCli : public ::testing::Test {
  protected:
    // Runs vorex with args (already quoted where needed), input as its standard input.
    RunResult run(const std::string& args, const std::string& input = "") {
        return vorex_test::runProgram(dir, VOREX_CLI_PATH, args, input);
    }

    // A CSIB file: Transverse Mercator (type 14) on WGS-84 axes, central meridian 9 degrees,
    // scale 0.9996, false easting 500 km, false northing 100 km, with a seven-parameter datum
    // of translations only (local -> WGS-84 adds t) and a valid range 40..60 N, 0..20 E.
    std::string transverseMercatorCsib() {
        // Three translations in metres, three zero rotations and a scale of exactly 1, so the
        // datum shift is a plain vector that the tests can add or subtract by hand.
        const double seven[7] = {100.0, -50.0, 25.0, 0.0, 0.0, 0.0, 1.0};
        vorex::CsibOutput block;
        vorex::initCsibOutput(&block, 0);
        // EXPECT rather than ASSERT: the ASSERT macros contain a bare return and compile only in
        // functions returning void, while this one returns a path.
        EXPECT_EQ(vorex::writeSevenParameterBlock(&block, seven), vorex::kStatusOk);
        // The bytes are copied out before the block is freed on the next line. The order matters,
        // because block.bytes must not be read after the free.
        const std::vector<uint8_t> datum(block.bytes, block.bytes + block.size);
        vorex::freeCsibOutput(&block);

        vorex::CsibDescription d;
        vorex::initCsibDescription(&d);
        d.coordinateSystemName = "Test Grid";
        d.zoneName = "Zone 9";
        d.datumName = "Shifted Datum";
        d.ellipsoidName = "WGS 1984";
        d.datumType = 3;
        // The datum block must match datumType above: type 3 goes with the seven-parameter block
        // written at the top.
        d.datumBlock = vorex_test::csibBlock(datum);
        d.projectionType = 14;
        d.projectionName = "Transverse Mercator";
        // The description takes angles in radians, hence the factor kDegree, while the info
        // command prints this one back as 9 degrees.
        d.centralMeridian = 9.0 * kDegree;
        d.projScale = 0.9996;
        d.falseEasting = 500000.0;
        d.falseNorthing = 100000.0;
        // Only the range command is tested against these four bounds. The transform tests convert
        // a point at latitude 0, well south of 40, and expect an answer.
        d.validSouth = 40.0 * kDegree;
        d.validNorth = 60.0 * kDegree;
        d.validWest = 0.0;
        d.validEast = 20.0 * kDegree;
        const std::vector<uint8_t> bytes = vorex_test::csibBytes(d);
        EXPECT_FALSE(bytes.empty());
        // The bytes go through a string built from a pair of iterators, so zero bytes inside the
        // CSIB survive. The return value is the path of the file, ready to be put on a command
        // line.
        return dir.write("tm.csib", std::string(bytes.begin(), bytes.end()));
    }

    TempDirectory dir;
};

// On the default system WGS-84 and local coincide: LLH to XYZ is the closed form, in
// radians and in degrees alike, and comments and blank lines keep their places.
TEST_F(VorexCli, DefaultSystemGivesClosedFormEcefInRadiansAndDegrees) {
    // The points cover the origin, an ordinary point, the southern and western hemispheres with a
    // negative height, the pole (pi/2) and a longitude close to the antimeridian.
    const double points[][3] = {{0.0, 0.0, 0.0},
                                {0.5, 0.2, 100.0},
                                {-0.9, -2.5, -30.5},
                                {1.5707963267948966, 0.0, 10.0},
                                {0.7, 3.1, 8848.0}};
    // Two lines come before the points, a comment and a blank one. Both should appear in the
    // output, which is why the results are read from index 2 onwards.
    std::string radians = "# lat lon h\n\n";
    std::string degrees = "# lat lon h\n\n";
    for (const auto& p : points) {
        char line[160];
        // Seventeen significant digits are enough to carry a double through text and back
        // unchanged, so the program reads exactly the value given to ecef below.
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", p[0], p[1], p[2]);
        radians += line;
        // The degrees text separates its fields with commas, once with a space after the comma,
        // while the radians text uses spaces. The two passes thus also cover both separators.
        std::snprintf(line, sizeof line, "%.17g,%.17g, %.17g\n", p[0] / kDegree, p[1] / kDegree,
                      p[2]);
        degrees += line;
    }
    for (int inDegrees = 0; inDegrees < 2; ++inDegrees) {
        // The source type is given here by its hvrWGS84LLH name and the target by a hyphenated
        // one. Other tests use wgs84-llh or plain numbers, so the accepted spellings of a type are
        // covered between them.
        const RunResult r = run(std::string("transform --from hvrWGS84LLH --to wgs84-xyz") +
                                    (inDegrees ? " --degrees" : ""),
                                inDegrees ? degrees : radians);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<std::string> out = lines(r.out);
        // ASSERT rather than EXPECT, because the lines below index into out and would read past
        // its end if a line were lost.
        ASSERT_EQ(out.size(), 2 + std::size(points)) << r.out;
        EXPECT_EQ(out[0], "# lat lon h");
        EXPECT_EQ(out[1], "");
        for (size_t i = 0; i < std::size(points); ++i) {
            double expected[3];
            ecef(points[i][0], points[i][1], points[i][2], expected);
            const std::vector<double> got = numbers(out[2 + i]);
            ASSERT_EQ(got.size(), 3u) << out[2 + i];
            // The tolerance is a micrometre on coordinates of several million metres.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], expected[k], 1e-6) << i << " " << k;
        }
    }
}

// Degrees out: WGS-84 LLH in degrees equals local LLH in degrees on the default system;
// numbers are written at 17 significant digits.
TEST_F(VorexCli, DefaultSystemLocalEqualsWgs84InDegrees) {
    // The input starts with a UTF-8 byte order mark, as some editors write.
    const RunResult r = run("transform --from 1 --to local-llh --degrees -",
                            "\xEF\xBB\xBF"
                            "52.5 13.25 40\n-33.918861 18.4233 5.5\n");
    // A zero exit shows that the byte order mark was not read as part of 52.5, since an unreadable
    // line fails the run. The mark is a string literal of its own because a hex escape swallows
    // any hex digits after it, so the digits of 52.5 must not follow it directly. The lone dash on
    // the command line stands where a file name would and means standard input.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 2u);
    const std::vector<double> first = numbers(out[0]);
    const std::vector<double> second = numbers(out[1]);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 3u);
    // An error of 1e-12 degrees is about 0.1 micrometre on the ground.
    EXPECT_NEAR(first[0], 52.5, 1e-12);
    EXPECT_NEAR(first[1], 13.25, 1e-12);
    EXPECT_NEAR(first[2], 40.0, 1e-6);
    EXPECT_NEAR(second[0], -33.918861, 1e-12);
    EXPECT_NEAR(second[1], 18.4233, 1e-12);
    // The shortest text of each double: the degrees typed come back as typed.
    EXPECT_EQ(out[0], "52.5 13.25 40") << out[0];
}

// On the grid: the central meridian maps to the false easting and to the false northing
// plus k0 times the meridian arc; a point off the meridian goes there and back.
TEST_F(VorexCli, TransverseMercatorGridAgreesWithTheMeridianArcAndRoundTrips) {
    const std::string csib = transverseMercatorCsib();
    // The CSIB path is in single quotes because the arguments are passed as one string, quoted
    // where needed by the caller.
    const RunResult grid =
        run("transform --csib '" + csib + "' --from local-llh --to orientated-neh --degrees",
            "45 9 0\n0 9 0\n");
    ASSERT_EQ(grid.exitCode, 0) << grid.err;
    const std::vector<std::string> out = lines(grid.out);
    ASSERT_EQ(out.size(), 2u) << grid.out;
    const std::vector<double> at45 = numbers(out[0]);
    const std::vector<double> at0 = numbers(out[1]);
    ASSERT_EQ(at45.size(), 3u) << out[0];
    ASSERT_EQ(at0.size(), 3u) << out[1];
    // Worked through, the arc of 4984944.378 m times 0.9996 is 4982950.400 m, and the false
    // northing brings it to about 5082950.400 m. Northing comes first in this type and easting
    // second.
    EXPECT_NEAR(at45[0], 100000.0 + 0.9996 * meridianArc(45.0 * kDegree), 1e-3);
    EXPECT_NEAR(at45[1], 500000.0, 1e-6);
    // The meridian arc is zero at the equator, so only the false northing is left. Latitude 0 is
    // also outside the CSIB's valid range of 40 to 60, which transform is not expected to enforce.
    EXPECT_NEAR(at0[0], 100000.0, 1e-6);
    EXPECT_NEAR(at0[1], 500000.0, 1e-6);

    // WGS-84 LLH -> orientated NEH -> WGS-84 LLH, through the datum and the projection.
    const std::string points = "50.1 10.7 250\n41.25 7.5 -12\n58 11.9 1000\n";
    // Three points on both sides of the central meridian at 9 E, one with a negative height, so a
    // sign error in easting or height would show.
    const RunResult forward = run(
        "transform --csib '" + csib + "' --from wgs84-llh --to orientated-neh --degrees", points);
    ASSERT_EQ(forward.exitCode, 0) << forward.err;
    // The output of the first run is the input of the second without any editing, so the program
    // must be able to read what it writes. Type 8 is the number of orientated-neh, the target type
    // of the first run.
    const RunResult back =
        run("transform --csib '" + csib + "' --from 8 --to hvrWGS84LLH --degrees", forward.out);
    ASSERT_EQ(back.exitCode, 0) << back.err;
    const std::vector<std::string> original = lines(points);
    const std::vector<std::string> returned = lines(back.out);
    ASSERT_EQ(returned.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) {
        const std::vector<double> a = numbers(original[i]);
        const std::vector<double> b = numbers(returned[i]);
        ASSERT_EQ(b.size(), 3u) << returned[i];
        // The tolerances agree with each other: 1e-9 degrees of latitude is about 0.1 mm on the
        // ground, the same as the 1e-4 m allowed on the height.
        EXPECT_NEAR(b[0], a[0], 1e-9) << i;
        EXPECT_NEAR(b[1], a[1], 1e-9) << i;
        EXPECT_NEAR(b[2], a[2], 1e-4) << i;
    }
}

// The datum of translations only: local XYZ is WGS-84 XYZ less the translation.
TEST_F(VorexCli, SevenParameterTranslationMovesEcefByItsVector) {
    const std::string csib = transverseMercatorCsib();
    const RunResult r = run("transform --csib '" + csib + "' --from wgs84-xyz --to local-xyz",
                            "4000000 700000 4900000\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The call at(0) throws when the output is empty, which GoogleTest reports as a failure, where
    // plain indexing would be undefined behaviour.
    const std::vector<double> got = numbers(lines(r.out).at(0));
    ASSERT_EQ(got.size(), 3u) << r.out;
    // With t = (100, -50, 25) the expected point is (3999900, 700050, 4899975). Opposite signs in
    // the first two components catch a shift applied the wrong way round.
    EXPECT_NEAR(got[0], 4000000.0 - 100.0, 1e-6);
    EXPECT_NEAR(got[1], 700000.0 + 50.0, 1e-6);
    EXPECT_NEAR(got[2], 4900000.0 - 25.0, 1e-6);
}

// A point that fails gives an error line in its place and the run goes on; on the default
// system there is no grid.
TEST_F(VorexCli, AFailingPointGivesAnErrorLineAndTheRunGoesOn) {
    // Both points are well formed and only the conversion fails, so the exit status stays 0. A
    // line that cannot be read is treated differently and makes the run fail.
    const RunResult r =
        run("transform --from wgs84-llh --to normalized-neh", "0.5 0.2 10\n# note\n0.1 0.1 0\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    // A search backwards from position 0 can match only at the very start, so rfind(text, 0) == 0
    // is a test for a prefix. The same idiom is used for the error lines throughout.
    EXPECT_EQ(out[0].rfind("error", 0), 0u) << out[0];
    EXPECT_EQ(out[1], "# note");
    EXPECT_EQ(out[2].rfind("error", 0), 0u) << out[2];

    const std::string csib = transverseMercatorCsib();
    // The impossible point sits between two good ones, so the third line shows that a failure
    // leaves nothing behind that spoils the next point.
    const RunResult mixed =
        run("transform --csib '" + csib + "' --from normalized-neh --to local-llh",
            "5000000 1000 0\n1e30 1e30 0\n5000000 -1000 0\n");
    EXPECT_EQ(mixed.exitCode, 0) << mixed.err;
    const std::vector<std::string> mixedOut = lines(mixed.out);
    ASSERT_EQ(mixedOut.size(), 3u) << mixed.out;
    EXPECT_EQ(numbers(mixedOut[0]).size(), 3u) << mixedOut[0];
    EXPECT_EQ(mixedOut[1].rfind("error", 0), 0u) << mixedOut[1];
    EXPECT_EQ(numbers(mixedOut[2]).size(), 3u) << mixedOut[2];
}

// An unreadable line: an error line in its place, the line number on standard error, the
// rest still converted, and a failing exit status.
TEST_F(VorexCli, AnUnreadableLineIsReportedAndFailsTheRun) {
    const RunResult r = run("transform --from wgs84-llh --to wgs84-xyz",
                            "0 0 0\n0.1 abc 0\n0 0\n0 1.5707963267948966 0\n");
    // Of the four lines the second has a word for a number and the third is one value short.
    // Either alone would make the exit status non-zero.
    EXPECT_NE(r.exitCode, 0);
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 4u) << r.out;
    // At latitude and longitude zero every sine is 0 and every cosine 1, so the result is exact
    // and can be compared as text.
    EXPECT_EQ(out[0], "6378137 0 0");
    EXPECT_EQ(out[1].rfind("error", 0), 0u);
    EXPECT_EQ(out[2].rfind("error", 0), 0u);
    const std::vector<double> last = numbers(out[3]);
    ASSERT_EQ(last.size(), 3u);
    // Longitude pi/2 puts the point on the y axis. Only y is compared, because the cosine of the
    // rounded pi/2 is tiny but not zero, so x need not print as 0.
    EXPECT_NEAR(last[1], 6378137.0, 1e-6);
    // Lines are counted from 1, and the message also quotes the token that could not be read.
    EXPECT_NE(r.err.find("line 2"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"abc\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("line 3"), std::string::npos) << r.err;
}

// Each command line here must be refused with a non-zero exit and some message, whether the fault
// lies in the CSIB, in the options or in the command itself. The stricter checks after the loop
// look at what the message says.
TEST_F(VorexCli, BadCsibsAndUnknownTypesFailWithAMessage) {
    const std::string junk = dir.write("junk.csib", "this is not a coordinate system");
    // All elements of a braced list in a range-for must have one type. The concatenated entries
    // are already std::string, so the plain literals are wrapped to match them.
    for (const std::string& args :
         {"transform --csib '" + junk + "' --from 1 --to 0", "info '" + junk + "'",
          "factors --csib '" + junk + "'", "range --csib '" + junk + "'",
          "transform --csib '" + dir.file("missing.csib") + "' --from 1 --to 0",
          std::string("transform --from wgs84-llx --to 0"),
          std::string("transform --from 1 --to 10"), std::string("transform --to 1"),
          std::string("frobnicate"), std::string("")}) {
        const RunResult r = run(args, "0 0 0\n");
        EXPECT_NE(r.exitCode, 0) << args;
        EXPECT_NE(r.err, "") << args;
        // The input 0 0 0 would give 6378137 on the built-in system, so this catches a program
        // that falls back on the default after failing to load the CSIB.
        EXPECT_EQ(r.out.find("6378137"), std::string::npos) << args;
    }
    const RunResult badType = run("transform --from wgs84-llx --to 0");
    // The message must name what was wrong, the type here and the file below, so that a user can
    // find the mistake.
    EXPECT_NE(badType.err.find("wgs84-llx"), std::string::npos) << badType.err;
    const RunResult badCsib = run("info '" + junk + "'");
    EXPECT_NE(badCsib.err.find("junk.csib"), std::string::npos) << badCsib.err;
    const RunResult missingInput = run("transform --from 1 --to 0 '" + dir.file("none") + "'");
    EXPECT_NE(missingInput.exitCode, 0);
    EXPECT_NE(missingInput.err.find("cannot open"), std::string::npos) << missingInput.err;
}

// On the central meridian the scale factor is k0 and the convergence 0; the combined
// factor at height 0 is the scale factor, and with height it is scale times elevation
// factor. The default system has no projection: every point is an error line.
TEST_F(VorexCli, FactorsOnTheCentralMeridianAndWithoutAProjection) {
    const std::string csib = transverseMercatorCsib();
    // The first line leaves out the height, which the command then takes as 0. The second has the
    // same position at 1000 m, and the third lies two degrees east of the central meridian.
    const RunResult r =
        run("factors --degrees --csib '" + csib + "'", "50 9\n50 9 1000\n50 11 0\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    const std::vector<double> onMeridian = numbers(out[0]);
    const std::vector<double> high = numbers(out[1]);
    const std::vector<double> east = numbers(out[2]);
    // The four values are scale factor, convergence, combined factor and elevation factor, in that
    // order. The checks below index them by position.
    ASSERT_EQ(onMeridian.size(), 4u) << out[0];
    ASSERT_EQ(high.size(), 4u) << out[1];
    ASSERT_EQ(east.size(), 4u) << out[2];
    EXPECT_NEAR(onMeridian[0], 0.9996, 1e-12);
    EXPECT_NEAR(onMeridian[1], 0.0, 1e-12);
    EXPECT_NEAR(onMeridian[2], 0.9996, 1e-12);
    EXPECT_NEAR(onMeridian[3], 1.0, 1e-12);
    // This compares the program's own columns with each other, so it holds for whatever elevation
    // factor the program prints. The next check ties that factor to an independent value.
    EXPECT_NEAR(high[2], high[0] * high[3], 1e-12);
    // The expected value is about 0.999843. The tolerance admits any mean radius within roughly 80
    // km of 6380 km, so the check does not depend on which radius of curvature is used.
    EXPECT_NEAR(high[3], 1.0 - 1000.0 / 6.38e6, 2e-6);  // R/(R+h) with R near 6380 km
    // East of the meridian in the northern hemisphere grid north lies east of true north:
    // about (lon - lon0) sin(lat) degrees, and the scale grows.
    EXPECT_NEAR(east[1], 2.0 * std::sin(50.0 * kDegree), 0.01);
    EXPECT_GT(east[0], 0.9996);

    // A missing projection is a failure of the point and not of reading it, so the exit status is
    // 0 although the only output line is an error.
    const RunResult none = run("factors", "0.5 0.1\n");
    EXPECT_EQ(none.exitCode, 0) << none.err;
    EXPECT_EQ(none.out.rfind("error", 0), 0u) << none.out;
}

// A forgotten --degrees puts latitudes beyond the poles: each such line is an error with
// the hint, and the lines after it are answered.
TEST_F(VorexCli, FactorsRefuseLatitudesBeyondThePolesLineByLine) {
    const std::string csib = transverseMercatorCsib();
    const RunResult r = run("factors --csib '" + csib + "'", "52.5 13.4\n0.87 0.16\n-1.6 0.1\n");
    // Exit status 1 marks bad data. The table below expects 2 where the command line itself is
    // wrong.
    ASSERT_EQ(r.exitCode, 1) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    EXPECT_EQ(out[0].rfind("error", 0), 0u) << out[0];
    EXPECT_NE(out[0].find("--degrees"), std::string::npos) << out[0];
    // The middle line, 0.87 and 0.16 radians, is about 49.8 N and 9.2 E and gets its four factors
    // between two refused lines. The last line checks the southern limit, as -1.6 is just beyond
    // -pi/2.
    EXPECT_EQ(numbers(out[1]).size(), 4u) << out[1];
    EXPECT_EQ(out[2].rfind("error", 0), 0u) << out[2];
    EXPECT_NE(out[2].find("--degrees"), std::string::npos) << out[2];
}

// The bounds are inclusive: 60 20 is the north-east corner and longitude 0 lies on the western
// edge, and both count as inside. Points outside are an ordinary answer, so they do not change the
// exit status.
TEST_F(VorexCli, RangeAcceptsInsideAndRefusesOutside) {
    const std::string csib = transverseMercatorCsib();
    const RunResult r =
        run("range --degrees --csib '" + csib + "'", "50 10\n60 20\n39.9 10\n50 -1\n# c\n50 0 7\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole output is compared, which also fixes that the comment line is passed through in
    // its place and that a third value, the height in 50 0 7, is accepted.
    EXPECT_EQ(r.out, "inside\ninside\noutside\noutside\n# c\ninside\n");
    // In radians 0.87 is about 49.8 degrees, 0.17 about 9.7 and 0.36 about 20.6, so only the
    // second point crosses the eastern limit of 20.
    const RunResult radians = run("range --csib '" + csib + "'", "0.87 0.17\n0.87 0.36\n");
    EXPECT_EQ(radians.out, "inside\noutside\n");
    // The default system accepts a point near the south pole and the antimeridian, about 85.9 S
    // and 171.9 W.
    const RunResult unbounded = run("range", "-1.5 -3\n");
    EXPECT_EQ(unbounded.out, "inside\n");
}

TEST_F(VorexCli, InfoShowsNamesFlagsAndTheRecord) {
    const std::string csib = transverseMercatorCsib();
    const RunResult r = run("info '" + csib + "'");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The parts contain the padding between label and value, so a change to the column width of
    // the listing breaks this test even if the values are right.
    for (const char* part :
         {"Test Grid", "Zone 9", "Shifted Datum", "WGS 1984", "map projection defined     yes",
          "map projection conformal   yes", "geoid defined              no", "Transverse Mercator",
          "central meridian (deg)     9", "false easting (m)          500000",
          "south (deg)                40"}) {
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    }
    const RunResult builtIn = run("info");
    ASSERT_EQ(builtIn.exitCode, 0) << builtIn.err;
    // With no file argument info describes the built-in system. The byte count is part of the
    // expected text and has to follow if the size of that record changes.
    EXPECT_NE(builtIn.out.find("built-in default (138 bytes)"), std::string::npos) << builtIn.out;
    EXPECT_NE(builtIn.out.find("map projection defined     no"), std::string::npos);
}

// The projection is named and its own block's parameters are shown: a Lambert conic with
// two standard parallels, and a Hotine line given by its azimuth.
TEST_F(VorexCli, InfoNamesTheProjectionAndItsOwnParameters) {
    // One projection per case: the file to write, the setup from which the CSIB is made, and the
    // texts that the listing must contain.
    struct Case {
        const char* file;
        vorex_test::ProjectionSetup setup;
        std::vector<const char*> parts;
    };
    vorex_test::ProjectionSetup lambert;
    lambert.type = 4;
    lambert.originLatitude = 46.5 * kDegree;
    lambert.centralMeridian = 3.0 * kDegree;
    // The block is written through a callback, so each setup carries the writer that fits its own
    // projection type. The 2 is the number of standard parallels and the two angles follow in
    // radians; the listing must show them as 49 and 44 degrees.
    lambert.writeBlock = [](vorex::CsibOutput* o) {
        return vorex::writeLambertConformalConicBlock(o, 2, 49.0 * kDegree, 44.0 * kDegree);
    };
    vorex_test::ProjectionSetup hotine;
    hotine.type = 8;
    hotine.originLatitude = 4.0 * kDegree;
    hotine.centralMeridian = 115.0 * kDegree;
    hotine.projScale = 0.99984;
    // Of these arguments the listing is checked for the 53 degrees, shown as the azimuth of the
    // line, and for the word rectified.
    hotine.writeBlock = [](vorex::CsibOutput* o) {
        return vorex::writeHotineObliqueMercatorBlock(o, 0, 1, 1, 53.0 * kDegree, 0, 0, 0, 0);
    };
    const Case cases[] = {
        {"lcc.csib", lambert,
         {"4 (Lambert conformal conic)", "standard parallels         2",
          "standard parallel 1 (deg)  49", "standard parallel 2 (deg)  44"}},
        {"omerc.csib", hotine,
         {"8 (Hotine oblique Mercator)", "azimuth of the line (deg)  53", "rectified"}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = vorex_test::projectionCsib(c.setup);
        // An empty result means that no CSIB could be built, so the case stops here and does not
        // go on to run info on an empty file.
        ASSERT_FALSE(bytes.empty()) << c.file;
        const std::string path = dir.write(c.file, std::string(bytes.begin(), bytes.end()));
        const RunResult r = run("info '" + path + "'");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Each part is looked for by itself, so the order of the lines in the listing is left
        // free.
        for (const char* part : c.parts) {
            EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
        }
    }
}

// Help has to succeed with exit status 0, go to standard output and mention its own command. For
// transform it must also list the coordinate types, for which one type name stands as a sample.
TEST_F(VorexCli, EveryCommandHasHelp) {
    for (const char* command : {"transform", "factors", "range", "info"}) {
        const RunResult r = run(std::string(command) + " --help");
        EXPECT_EQ(r.exitCode, 0) << command;
        EXPECT_NE(r.out.find(command), std::string::npos) << r.out;
    }
    EXPECT_NE(run("transform --help").out.find("orientated-nee"), std::string::npos);
}

// Many points stream through: one output line each, the last one right.
TEST_F(VorexCli, ManyPointsStreamThrough) {
    std::string input;
    const int count = 200000;
    // Latitudes cycle through 0 to 89 so that neighbouring lines differ and a line lost or
    // repeated near the end would show in the last value.
    for (int i = 0; i < count; ++i) input += std::to_string(i % 90) + " 0 0\n";
    const RunResult r = run("transform --degrees --from wgs84-llh --to local-llh", input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_EQ(out.size(), static_cast<size_t>(count));
    const std::vector<double> last = numbers(out.back());
    ASSERT_EQ(last.size(), 3u);
    // For 200000 points the last index is 199999, and 199999 modulo 90 is 19, so the last line
    // must give latitude 19. Together with the line count this shows that no output was cut off or
    // put out of order at the end.
    EXPECT_NEAR(last[0], (count - 1) % 90, 1e-9);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The tool as surveyors and GIS users use it: one table of command, input, expected output
// and message, and exit status. In a command, @TM@ is a Transverse Mercator CSIB (central
// meridian 9 E, false easting 500 km, false northing 100 km), @DIR@ the scratch folder, and
// @GEOID@, @BESIDE@, @MISSING@, @UNBUILT@ and @BADDATUM@ the CSIBs made below. Expected
// output is the whole of standard output; the message is a part of standard error (empty:
// standard error must be empty).

struct ToolCase {
    // A label used only in failure messages, so that a failing row can be found in the table.
    const char* what;
    // Pasted unquoted into a shell command after the placeholders are replaced. Shell characters
    // therefore need their own quotes inside the text, as in the row with the delimiter ';'.
    const char* args;
    // Written to a file and redirected to standard input for every row. Rows that name an input
    // file leave it empty.
    const char* input;
    // A null pointer means that standard output is not compared, as for the version and info rows.
    // An empty string is different and demands that nothing is written.
    const char* out;
    // Placeholders are replaced here and in the expected output as well, so messages that contain
    // scratch paths can be matched.
    const char* err;
    // 0 also covers points that were read but could not be converted, 1 is for unreadable lines
    // and bad data, and 2 is for a wrong command line.
    int exitCode;
};

// The rows are independent and share only the files prepared by the test below. Angles in degrees,
// minutes and seconds can be checked by hand: 52d30'15.5" is 52 + 30/60 + 15.5/3600 =
// 52.504305556. Columns are counted from 1, both in --columns and in error messages. In the data
// folder rows the separation printed tells which copy of the grid was read: 10, 20 or 30 m. Rows
// with an error line and exit status 0 are failures to convert, not to read.
const ToolCase kToolCases[] = {
    // 1. Radians slips.
    {"latitude in degrees without --degrees", "factors --csib @TM@", "52.5 13.4\n",
     "error: unreadable line: column 1: latitude \"52.5\" is beyond pi/2 radians: angles are "
     "radians unless --degrees is given\n",
     "standard input, line 1, column 1: latitude \"52.5\" is beyond pi/2", 1},
    {"longitude beyond two pi", "transform --from 1 --to 0", "0.9 7 0\n",
     "error: unreadable line: column 5: longitude \"7\" is beyond 2 pi radians: angles are "
     "radians unless --degrees is given\n",
     "line 1, column 5", 1},
    {"radians that are radians", "transform --from 1 --to 4", "0.9162978572970231 0.2 10\n",
     "0.9162978572970231 0.2 10\n", "", 0},

    // 2. Output: shortest exact text, -0 as 0, --precision, --angle-precision, --dms.
    {"shortest text", "transform --from 1 --to 4 --degrees", "52.5 13.25 40\n0.1 -0.0 0\n",
     "52.5 13.25 40\n0.1 0 0\n", "", 0},
    {"an easting in fixed notation", "transform --from 1 --to 0", "0 0 100\n",
     "6378237 0 0\n", "", 0},
    {"precision", "transform --from 1 --to 4 --precision 4", "0.123456789 -0.0000001 2\n",
     "0.1235 0.0000 2.0000\n", "", 0},
    {"angle precision apart", "transform --from 1 --to 4 --degrees --precision 1 --angle-precision 3",
     "52.123456 13.5 100.04\n", "52.123 13.500 100.0\n", "", 0},
    {"dms out", "transform --from 1 --to 4 --degrees --dms", "-33.5 -70.25 12.5\n",
     "33d30'00.00000\"S 70d15'00.00000\"W 12.5\n", "", 0},
    {"dms out, seconds to two decimals", "transform --from 1 --to 4 --dms --angle-precision 2",
     "52:30:15.5N 13:24E 100\n", "52d30'15.50\"N 13d24'00.00\"E 100\n", "", 0},

    // 3. Input: every degrees-minutes-seconds form and hemisphere letters, always degrees.
    {"d ' \" and hemisphere", "transform --from 1 --to 4 --degrees --precision 9",
     "52d30'15.5\"N 13d24'E 0\n", "52.504305556 13.400000000 0.000000000\n", "", 0},
    {"degree, prime and double prime signs", "transform --from 1 --to 4 --degrees --precision 9",
     "52\xC2\xB0" "30\xE2\x80\xB2" "15.5\xE2\x80\xB3N 13\xC2\xB0" "24\xE2\x80\xB2" "E 0\n",
     "52.504305556 13.400000000 0.000000000\n", "", 0},
    {"colons", "transform --from 1 --to 4 --degrees --precision 9", "52:30:15.5N 13:24E 0\n",
     "52.504305556 13.400000000 0.000000000\n", "", 0},
    {"hemisphere first", "transform --from 1 --to 4 --degrees --precision 9",
     "N52:30:15.5 E13:24 0\n", "52.504305556 13.400000000 0.000000000\n", "", 0},
    {"signed colons and minutes only", "transform --from 1 --to 4 --degrees --precision 9",
     "-52:30 -13d24' 0\n", "-52.500000000 -13.400000000 0.000000000\n", "", 0},
    {"south and west, two apostrophes for seconds",
     "transform --from 1 --to 4 --degrees --precision 9", "52d30'15.5''S 13.4W 0\n",
     "-52.504305556 -13.400000000 0.000000000\n", "", 0},
    {"dms read as degrees in radians mode", "transform --from 1 --to 4", "52:30N 13:24E 0\n",
     "0.9162978572970231 0.23387411976724015 0\n", "", 0},
    {"seconds of 75", "transform --from 1 --to 4 --degrees", "52d30'75\"N 13 0\n",
     "error: unreadable line: column 1: \"52d30'75\"N\" is not an angle: minutes and seconds "
     "must be below 60\n",
     "line 1, column 1", 1},
    {"east on a latitude", "transform --from 1 --to 4 --degrees", "52:30E 13 0\n",
     "error: unreadable line: column 1: \"52:30E\": a longitude's hemisphere on a latitude\n",
     "column 1", 1},
    {"sign and hemisphere", "transform --from 1 --to 4 --degrees", "-52:30N 13 0\n",
     "error: unreadable line: column 1: \"-52:30N\" has both a sign and a hemisphere\n",
     "column 1", 1},
    {"a bad token is never zero", "transform --from 1 --to 4 --degrees", "52.5 13.4x 0\n",
     "error: unreadable line: column 6: \"13.4x\" is not a number\n",
     "standard input, line 1, column 6: \"13.4x\" is not a number", 1},
    {"beyond a double", "transform --from 1 --to 4", "0.5 1e999 0\n",
     "error: unreadable line: column 5: \"1e999\" is beyond the range of a double\n",
     "column 5", 1},
    {"too few values", "transform --from 1 --to 4", "0.5 0.2\n",
     "error: unreadable line: column 9: expected 3 numbers, found 2\n",
     "line 1, column 9: expected 3 numbers", 1},
    {"an empty field", "transform --from 1 --to 4", "0.5,,0.2,0\n",
     "error: unreadable line: column 5: empty field before a comma\n", "column 5", 1},
    {"unclosed quote", "transform --from 1 --to 4", "\"P1 0.5 0.2 0\n",
     "error: unreadable line: column 1: a quoted field is not closed\n", "column 1", 1},
    {"every bad line in its place", "transform --from 1 --to 4 --degrees",
     "1 2 3\nx 2 3\n4 5 6\n4 5\n",
     "1 2 3\nerror: unreadable line: column 1: \"x\" is not a number\n4 5 6\n"
     "error: unreadable line: column 5: expected 3 numbers, found 2\n",
     "2 unreadable lines", 1},
    {"pass-through fields", "transform --from 1 --to 0",
     "0 0 100 P1 2024-05-01T10:00:00 \"oak tree\"\n",
     "6378237 0 0 P1 2024-05-01T10:00:00 \"oak tree\"\n", "", 0},
    {"optional height taken only when it is one", "range --csib @TM@ --degrees",
     "50 9 P7\n50 9 100 P8\n50 40 P9\n", "inside P7\ninside P8\noutside P9\n", "", 0},
    {"columns", "transform --from 1 --to 0 --columns 2,3,4", "P1 0 0 100 oak\n",
     "P1 6378237 0 0 oak\n", "", 0},
    {"columns in another order", "transform --from 1 --to 0 --columns 4,2,3",
     "P1 0 100 0 oak\n", "P1 6378237 0 0 oak\n", "", 0},
    {"columns before a file name", "transform --from 1 --to 0 --columns 2,3,4 @DIR@/ids.txt",
     "", "P1 6378237 0 0\n", "", 0},
    {"two data directories before a file name",
     "geoid --csib @GEOID@ --data-dir @DIR@/none2 --data-dir @DIR@/extra --degrees --precision 1 "
     "@DIR@/geoid-points.txt",
     "", "10.0\n", "", 0},
    {"a column the line lacks", "transform --from 1 --to 0 --columns 2,3,4", "P1 0 0\n",
     "error: unreadable line: column 8: no column 4 (the line has 3 fields)\n",
     "line 1, column 8: no column 4",
     1},
    {"skip lines", "transform --from 1 --to 0 --skip-lines 2",
     "Survey 12\nlat lon h\n0 0 100\n", "Survey 12\nlat lon h\n6378237 0 0\n", "", 0},
    {"csv with quotes", "transform --from 1 --to 0 --delimiter , --columns 2,3,4 --skip-lines 1",
     "id,lat,lon,h,code\n\"P 1, north\",0,0,100,\"tree \"\"oak\"\"\"\n",
     "id,lat,lon,h,code\n\"P 1, north\",6378237,0,0,\"tree \"\"oak\"\"\"\n", "", 0},
    {"csv with an empty pass-through field", "transform --from 1 --to 0 --delimiter ';'",
     "0;0;100;;x\n", "6378237;0;0;;x\n", "", 0},
    {"easting first in", "transform --from 1 --to 0 --degrees --en --precision 3", "90 0 0\n",
     "0.000 6378137.000 0.000\n", "", 0},
    {"easting first out", "transform --from 0 --to 1 --degrees --en --precision 6",
     "0 6378137 0\n", "90.000000 0.000000 0.000000\n", "", 0},
    {"easting first on the grid", "transform --csib @TM@ --from 8 --to 8 --en --precision 3",
     "500000 100000 0\n", "500000.000 100000.000 0.000\n", "", 0},

    // 4. Data files: --data-dir, then the CSIB's own folder, then the current directory.
    {"data-dir first", "geoid --csib @GEOID@ --data-dir @DIR@/extra --degrees --precision 3",
     "45.5 7.5\n", "10.000\n", "", 0},
    {"the CSIB's own folder next", "geoid --csib @GEOID@ --degrees --precision 3",
     "45.5 7.5\n", "20.000\n", "", 0},
    {"the current directory last", "geoid --csib @BESIDE@ --degrees --precision 3",
     "45.5 7.5\n", "30.000\n", "", 0},
    {"a missing file names every path tried",
     "geoid --csib @MISSING@ --data-dir @DIR@/extra --degrees", "45.5 7.5\n", "",
     "the data file \"missing.grd\" is not found; looked for @DIR@/extra/missing.grd, "
     "@DIR@/lonely/missing.grd", 1},
    {"info takes --data-dir", "info @GEOID@ --data-dir @DIR@/extra", "", nullptr, "", 0},
    {"a data directory that is not there", "geoid --csib @GEOID@ --data-dir @DIR@/none", "",
     "", "--data-dir", 2},

    // 5. Messages.
    {"a method this build lacks", "info @UNBUILT@", "", "", "is not available in this build",
     1},
    {"a datum type beyond the known", "info @BADDATUM@", "", "",
     "datum type 7, unknown, is not available in this build", 1},
    {"outside the projection's domain", "factors --csib @TM@ --degrees", "50 40\n",
     "error: scale factor: the point is outside the area where the projection's formulas or "
     "the grid hold (0x80040007)\n",
     "", 0},
    {"a northing beyond the pole", "transform --csib @TM@ --from 8 --to 4", "20000000 500000 0\n",
     "error: the point is beyond the reach of the method (such as a Transverse Mercator northing "
     "beyond the pole), or a value the component cannot use (0x80070057)\n",
     "", 0},
    {"no projection for factors", "factors --degrees", "50 9\n",
     "error: scale factor: the coordinate system has no map projection or no geoid separation "
     "for this (0x80040006)\n",
     "", 0},
    {"version", "--version", "", nullptr, "", 0},
    {"an unknown command named", "tranform --from 1 --to 0", "", "",
     "unknown command \"tranform\"; did you mean \"transform\"?", 2},
    {"a bad precision is a usage error", "transform --from 1 --to 0 --precision 40", "", "",
     "--precision", 2},
    {"a bad format is a usage error", "factors --format xml", "", "", "--format", 2},
    {"a bad type is a usage error", "transform --from 1 --to 99", "", "",
     "unknown coordinate type", 2},
    {"a column zero is a usage error", "transform --from 1 --to 0 --columns 0,1,2", "", "",
     "--columns", 2},
    {"too many columns is a usage error", "range --columns 1,2,3,4", "1 2 3 4\n", "",
     "--columns must name 2 to 3 different columns", 2},
    {"a bad delimiter is a usage error", "range --delimiter ab", "", "", "--delimiter", 2},
    {"a grid import option is a usage error", "grid import --format gtx --value-type int12 a b",
     "", "", "unknown value type", 2},
    {"a GTX file given to grid info", "grid info @DIR@/geoid.gtx", "", "",
     "grid import --format gtx reads it", 1},
    {"a missing CSIB is a data error", "factors --csib @DIR@/nothing.csib", "", "",
     "cannot open", 1},

    // 6. vorex geoid, --header and --format for factors, range, geodesic and geoid.
    {"factors with a header", "factors --csib @TM@ --degrees --header", "50 9\n",
     "scale_factor convergence combined_factor elevation_factor\n0.9996 0 0.9996 1\n", "", 0},
    {"factors as csv", "factors --csib @TM@ --degrees --format csv --header", "50 9 0 P1\n",
     "scale_factor,convergence,combined_factor,elevation_factor\n0.9996,0,0.9996,1,P1\n", "", 0},
    {"factors as json", "factors --csib @TM@ --degrees --format json", "50 9 0 P1\n# c\n",
     "{\"scale_factor\":0.9996,\"convergence\":0,\"combined_factor\":0.9996,"
     "\"elevation_factor\":1,\"fields\":[\"P1\"]}\n{\"comment\":\"# c\"}\n",
     "", 0},
    {"range as json", "range --csib @TM@ --degrees --format json", "50 9\n50 40\n",
     "{\"range\":\"inside\"}\n{\"range\":\"outside\"}\n", "", 0},
    {"geodesic as csv", "geodesic inverse --degrees --format csv --header --precision 3",
     "0 0 0 60\n", "azimuth,back_azimuth,distance\n90.000,270.000,6679169.448\n", "", 0},
    {"geodesic forward in dms as json",
     "geodesic forward --degrees --format json --dms --angle-precision 1 --precision 3",
     "0 0 90 1000\n",
     "{\"latitude2\":\"0d00'00.0\\\"N\",\"longitude2\":\"0d00'32.3\\\"E\","
     "\"back_azimuth\":\"270d00'00.0\\\"\"}\n",
     "", 0},
    {"geoid with a header", "geoid --csib @GEOID@ --degrees --precision 2 --header",
     "45.5 7.5 P1\n", "separation\n20.00 P1\n", "", 0},
    {"geoid outside its grid", "geoid --csib @GEOID@ --degrees", "10 7.5\n",
     "error: the point is outside the area where the projection's formulas or the grid hold "
     "(0x80040007)\n",
     "", 0},

    // 7. No progress line when standard error is not a terminal.
    {"no progress line into a file", "transform --from 1 --to 0 @DIR@/points.txt", "",
     "6378237 0 0\n", "", 0},

    // 8. Robbins beyond its domain.
    {"robbins warns beyond 2000 km", "geodesic inverse --degrees --method robbins --precision 0",
     "0 0 0 1\n0 0 0 60\n", "90 270 111319\n90 270 6679169\n",
     "line 2: warning: the line is 6679 km long, beyond the 2000 km within which robbins "
     "stays within 1 m of the geodesic",
     0},
};

// Replaces every occurrence of each key, one pair after another in the order given. Later pairs
// also see text put in by earlier ones, so a replacement must not contain a later key. Keys must
// not be empty, since an empty key matches at every position and the loop would not end.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& by) {
    for (const auto& [from, to] : by) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            text.replace(at, from.size(), to);
            // Steps over the text just inserted, so a replacement that contains its own key is not
            // expanded again without end.
            at += to.size();
        }
    }
    return text;
}

// A geoid grid of one constant separation over 45..47 N, 7..9 E.
std::vector<uint8_t> constantGeoid(double separation) {
    // Three nodes each way at a spacing of one degree, starting at 45 N 7 E, reach 47 N 9 E. As
    // every node has the same value, interpolation gives that value anywhere inside, and the
    // number alone identifies the file it came from.
    vorex::GridDescription d = vorex::plainGridDescription(45.0, 7.0, 1.0, 1.0, 3, 3);
    d.options |= vorex::kGridOptionWgs84Referenced;
    return vorex_test::gridBytes(d, vorex_test::sampleGrid(d, [&](double, double) {
                                     return separation;
                                 }),
                                 0);
}

// Builds the bytes of a CSIB that refers to its geoid grid by file name and holds no grid data
// itself. Callers pass a name without a folder, which leaves the program to search for the file
// and makes the search order testable.
std::string geoidCsibNaming(const std::string& name) {
    const std::vector<uint8_t> item =
        vorex_test::gridItem(vorex_test::GridItemForm::kFileName, name, {});
    vorex::CsibDescription d;
    vorex::initCsibDescription(&d);
    // Set together with the file-name form of the grid item above: the description has to say that
    // its grids are outside the CSIB.
    d.gridFilesExternal = 1;
    d.verticalType = 1;
    d.geoidName = "test geoid";
    d.verticalBlock = vorex_test::csibBlock(item);
    const std::vector<uint8_t> bytes = vorex_test::csibBytes(d);
    return std::string(bytes.begin(), bytes.end());
}

// Prepares a small tree of folders and CSIBs, then runs every row of the table against it. The
// files are only read by the rows, so the order of the rows does not matter.
TEST_F(VorexCli, EveryUsabilityItemAsTheTableSays) {
    const std::string root = dir.path();
    const auto writeBytes = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        return dir.write(name, std::string(bytes.begin(), bytes.end()));
    };
    // Three grids of the same name with separations of 10, 20 and 30 m, one for each place that is
    // searched: the --data-dir folder, the folder of the CSIB and the current directory.
    writeBytes("extra/geoid.grd", constantGeoid(10.0));
    writeBytes("csibs/geoid.grd", constantGeoid(20.0));
    writeBytes("work/geoid.grd", constantGeoid(30.0));
    const std::string geoid = dir.write("csibs/geoid.csib", geoidCsibNaming("geoid.grd"));
    // The same CSIB in a folder without a grid next to it, so that only the copy in the current
    // directory is left to be found.
    const std::string beside = dir.write("other/geoid.csib", geoidCsibNaming("geoid.grd"));
    // No folder holds missing.grd, so the search fails and the message must list the paths it
    // tried.
    const std::string missing = dir.write("lonely/missing.csib", geoidCsibNaming("missing.grd"));
    dir.write("points.txt", "0 0 100\n");
    dir.write("ids.txt", "P1 0 0 100\n");
    dir.write("geoid-points.txt", "45.5 7.5\n");
    // Writing a file is what makes the folder none2 exist. An existing folder without the grid is
    // passed over in the search, while the folder none, which is never made, is a usage error.
    dir.write("none2/.keep", "");
    // Only the recognition of the file matters here: grid info must answer with a pointer to grid
    // import, so the contents can be all zeros.
    dir.write("geoid.gtx", std::string(40, '\0'));

    // A projection type this build does not provide (when there is one) and an unknown datum.
    uint8_t unbuilt = 0;
    // Finds the lowest projection type from 1 to 20 that the program reports as unavailable. If
    // all are available, unbuilt stays 0 and both the table row and the later check are skipped.
    for (uint8_t type = 1; type <= 20 && unbuilt == 0; ++type) {
        if (!vorex_tool::methodAvailable(vorex_tool::MethodFamily::kProjection, type))
            unbuilt = type;
    }
    vorex::CsibDescription d;
    vorex::initCsibDescription(&d);
    d.projectionType = unbuilt;
    const std::vector<uint8_t> unbuiltBytes = vorex_test::csibBytes(d);
    const std::string unbuiltCsib = writeBytes("unbuilt.csib", unbuiltBytes);
    // The description is reset before it is used again. Otherwise the unavailable projection would
    // still be set, and info could refuse the file for that reason instead of for its datum type.
    vorex::initCsibDescription(&d);
    d.datumType = 7;
    const std::string badDatum = writeBytes("datum7.csib", vorex_test::csibBytes(d));

    // The paths are put into the commands as they are, without quotes, so the scratch folder's
    // path must not contain spaces or shell characters.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"@TM@", transverseMercatorCsib()}, {"@GEOID@", geoid},       {"@BESIDE@", beside},
        {"@MISSING@", missing},             {"@UNBUILT@", unbuiltCsib}, {"@BADDATUM@", badDatum},
        {"@DIR@", root}};
    for (const ToolCase& c : kToolCases) {
        if (std::string(c.args) == "info @UNBUILT@" && unbuilt == 0) continue;  // all built
        const std::string args = replaced(c.args, names);
        const std::string in = dir.write("stdin.txt", c.input);
        // Built here and not through run, because the rows need a known current directory: work
        // holds the third copy of the grid. The change of folder comes first, so the program path
        // and the redirected files have to be absolute.
        const std::string command = "cd '" + root + "/work' && '" VOREX_CLI_PATH "' " + args +
                                    " < '" + in + "' > '" + dir.file("stdout.txt") + "' 2> '" +
                                    dir.file("stderr.txt") + "'";
        const int status = std::system(command.c_str());
        // A program ended by a signal has no exit status. It is given -1, which no row expects, so
        // a crash cannot pass as an ordinary failure.
        const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        const std::string out = readFile(dir.file("stdout.txt"));
        const std::string err = readFile(dir.file("stderr.txt"));
        EXPECT_EQ(exitCode, c.exitCode) << c.what << "\n" << err;
        // When the row leaves the output open, it is compared with itself and the check always
        // holds.
        const std::string expectedOut = c.out == nullptr ? out : replaced(c.out, names);
        EXPECT_EQ(out, expectedOut) << c.what;
        const std::string expectedErr = replaced(c.err, names);
        // Handled apart because a search for an empty string succeeds in any text, which would let
        // unexpected messages through.
        if (expectedErr.empty()) {
            EXPECT_EQ(err, "") << c.what;
        } else {
            EXPECT_NE(err.find(expectedErr), std::string::npos) << c.what << "\n" << err;
        }
    }

    // What the table leaves open: the refused method is named with its number, the version
    // lists what this build provides, and info found the geoid through --data-dir.
    if (unbuilt != 0) {
        const RunResult r = run("info '" + unbuiltCsib + "'");
        // The number found above is used to build the expected text, so the check fits any build,
        // whichever projection it lacks.
        EXPECT_NE(r.err.find("projection type " + std::to_string(unbuilt) + ", " +
                             vorex_tool::methodName(vorex_tool::MethodFamily::kProjection,
                                                    unbuilt)),
                  std::string::npos)
            << r.err;
    }
    const RunResult version = run("--version");
    // Only the start of the line is fixed, up to the opening bracket, because what follows may
    // differ between builds.
    EXPECT_EQ(version.out.rfind("vorex 4.0 (", 0), 0u) << version.out;
    EXPECT_NE(version.out.find("projections: "), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("14 Transverse Mercator"), std::string::npos) << version.out;
}

// The examples of the tool's documentation page run as shown: every "$ " line of a console
// block, run from a copy of docs/examples with the built vorex on the PATH, writes the
// lines that follow it; and the man page is the one its generator makes from the page.
TEST_F(VorexCli, DocumentedExamplesRunAsShown) {
    const std::string source = VOREX_SOURCE_DIR;
    const std::string page = readFile(source + "/docs/vorex-tool.md");
    // Stops early if the page could not be read or is empty, instead of reporting misleading
    // failures further down.
    ASSERT_FALSE(page.empty());
    const std::string work = dir.file("examples");
    // The target does not exist yet, so cp makes the copy under that very name. Had the folder
    // existed, the copy would have landed one level deeper. Working on a copy keeps files written
    // by the examples out of the source tree.
    ASSERT_EQ(std::system(("cp -R '" + source + "/docs/examples' '" + work + "'").c_str()), 0);
    std::string program = VOREX_CLI_PATH;
    // The folder of the program, put at the front of PATH below so that the examples can call
    // vorex by its bare name as a reader would.
    const std::string bin = program.substr(0, program.find_last_of('/'));

    struct Example {
        std::string command;
        std::string output;
    };
    std::vector<Example> examples;
    bool inConsole = false;
    for (const std::string& line : lines(page)) {
        if (line.rfind("```", 0) == 0) {
            // Every fence passes through this line. Inside a console block any fence closes it;
            // outside, only a fence that reads exactly ```console opens one. The fences of other
            // blocks, opening or closing, leave the flag false.
            inConsole = !inConsole && line == "```console";
            continue;
        }
        if (!inConsole) continue;
        if (line.rfind("$ ", 0) == 0) {
            // The two characters of the prompt are dropped. A command must fit on one line,
            // because a continuation line would be taken as expected output.
            examples.push_back({line.substr(2), ""});
        } else if (!examples.empty()) {
            // Lines up to the next prompt belong to the latest command, each with its line break
            // restored. Output lines before the first command are ignored, as there is nothing to
            // attach them to.
            examples.back().output += line + "\n";
        }
    }
    // Guards against a change in the page's layout that would make the parser find few or no
    // examples, and the loop below pass without testing much.
    ASSERT_GE(examples.size(), 15u);
    for (const Example& example : examples) {
        // The command is written to a script file so that its own quotes reach the shell
        // untouched. All examples share one working folder and run in page order, so a later one
        // may use a file made by an earlier one.
        const std::string script = dir.write("example.sh", "cd '" + work + "' && PATH='" + bin +
                                                               "':\"$PATH\"\n" + example.command +
                                                               "\n");
        const std::string command =
            "sh '" + script + "' > '" + dir.file("out.txt") + "' 2> /dev/null";
        // The exit status is ignored and standard error dropped, so the page may show commands
        // that fail, as long as their standard output matches.
        std::system(command.c_str());
        EXPECT_EQ(readFile(dir.file("out.txt")), example.output) << example.command;
    }

    // Without python3 on the machine only the man page check is left out; the examples above have
    // already been tested.
    if (std::system("python3 -c '' 2> /dev/null") == 0) {
        const std::string man = dir.file("vorex.1");
        ASSERT_EQ(std::system(("python3 '" + source + "/tools/markdown_to_man.py' '" + source +
                               "/docs/vorex-tool.md' > '" + man + "'")
                                  .c_str()),
                  0);
        // An exact comparison, so the generated man page must be made again and stored whenever
        // the documentation page changes.
        EXPECT_EQ(readFile(man), readFile(source + "/docs/vorex.1"))
            << "docs/vorex.1 is older than docs/vorex-tool.md: make it again";
    }
}

// The progress line: on a terminal (a pseudo-terminal made by script(1)) while a file is
// read, and never with --quiet, for standard input, or when standard error is a file (the
// table above), with one thread or more.
TEST_F(VorexCli, ProgressLineOnlyOnATerminalReadingAFile) {
    // GTEST_SKIP leaves the test at once and marks it skipped, so systems without script do not
    // report a failure.
    if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    std::string points;
    // Twelve bytes a line make a file of 18 MB, large enough for the run to last until the
    // progress line appears.
    for (int i = 0; i < 1500000; ++i) points += "0.5 0.2 100\n";
    const std::string file = dir.write("many.txt", points);
    const auto onTerminal = [&](const std::string& args) {
        // Standard output is discarded inside the pseudo-terminal, so whatever is captured was
        // written to standard error. This text is later placed between double quotes, so args may
        // use single quotes but not double ones.
        const std::string inner = "'" VOREX_CLI_PATH "' transform --from 1 --to 0 " + args +
                                  " > /dev/null";
        // The -c option gives the command to run, -q keeps script's own start and end messages out
        // of the capture, and the final /dev/null takes the typescript file that script would
        // otherwise leave behind.
        const std::string command = "script -qec \"" + inner + "\" /dev/null > '" +
                                    dir.file("terminal.txt") + "' 2>&1";
        std::system(command.c_str());
        return readFile(dir.file("terminal.txt"));
    };
    // On one thread, so that the run lasts long enough for the line to be shown.
    const std::string shown = onTerminal("--threads 1 '" + file + "'");
    // The carriage return shows that the line is drawn over itself, and the full count that it was
    // updated once more when all points were done.
    EXPECT_NE(shown.find("\rvorex: 1500000 points, "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" points/s, 0:0"), std::string::npos) << shown;
    EXPECT_EQ(onTerminal("--quiet '" + file + "'"), "");
    // The same file arrives through a redirection, so the program sees standard input and no file
    // name. Standard error is still the terminal, which leaves the missing file name as the reason
    // for the silence.
    EXPECT_EQ(onTerminal("< '" + file + "'"), "");
}
