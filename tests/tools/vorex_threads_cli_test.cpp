// The vorex point commands on several threads, end to end: --threads 1, --threads 4 and the
// default (one thread per core for a file) give the same standard output, standard error and
// exit status byte for byte, on inputs of several blocks mixing good points, points that
// fail, lines that cannot be read, comments and blank lines; and --threads refuses a bad
// value as a usage error.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/base/temp_directory.h"
#include "tools/vorex_program.h"

namespace {

using vorex_test::ProgramRun;

const std::string kExamples = VOREX_SOURCE_DIR "/docs/examples";

struct ThreadCase {
    const char* command;
    std::function<std::string(int)> point;  // the point line for line i
    std::function<std::string(int)> fails;  // a point line that fails (empty: none fails)
    const char* failure;                    // part of a failing point's error line
};

// Latitude and longitude in degrees over a square from south, west.
std::string latLon(int i, double south, double west, double span) {
    return std::to_string(south + span * (i % 101) / 100.0) + " " +
           std::to_string(west + span * (i % 67) / 66.0);
}

const ThreadCase kCases[] = {
    {"transform --csib utm32n.csib --degrees --from local-llh --to orientated-neh",
     [](int i) { return latLon(i, 47.0, 6.0, 6.0) + " " + std::to_string(100 + i % 7); },
     [](int) { return std::string("52 100 0"); }, "error: the point is outside the area"},
    {"factors --csib utm32n.csib --degrees",
     [](int i) { return latLon(i, 47.0, 6.0, 6.0) + " " + std::to_string(i % 9); },
     [](int) { return std::string("0 -170"); }, "error: scale factor: the point is outside"},
    {"geoid --csib geoid.csib --data-dir grids --degrees",
     [](int i) { return latLon(i, 45.0, 5.0, 3.0); }, [](int) { return std::string("60 60"); },
     "error: the point is outside the area"},
    // Robbins on lines of every length: a warning for each line beyond its domain.
    {"geodesic inverse --method robbins --degrees",
     [](int i) { return "52 13 " + latLon(i, 37.0, 0.0, 30.0); }, nullptr, nullptr},
    {"range --csib utm32n.csib --degrees", [](int i) { return latLon(i, 35.0, -5.0, 30.0); },
     nullptr, nullptr},
};

// Several blocks of lines of every kind.
std::string mixedInput(const ThreadCase& c) {
    std::string input = "# survey export\n";
    for (int i = 1; i < 9000; ++i) {
        if (i % 37 == 0) {
            input += "# station " + std::to_string(i) + "\n";
        } else if (i % 41 == 0) {
            input += "\n";
        } else if (i % 43 == 0) {
            input += "52 x" + std::to_string(i) + " 0\n";
        } else if (i % 29 == 0 && c.fails) {
            input += c.fails(i) + "\n";
        } else {
            input += c.point(i) + "\n";
        }
    }
    return input;
}

class VorexThreads : public ::testing::Test {
  protected:
    ProgramRun run(const std::string& args, const std::string& input = "") {
        const std::string command = "-c 'cd \"" + kExamples + "\" && exec \"$0\" \"$@\"' '" +
                                    std::string(VOREX_CLI_PATH) + "' " + args;
        return vorex_test::runProgram(dir, "/bin/sh", command, input);
    }
    TempDirectory dir;
};

TEST_F(VorexThreads, OneFourAndTheDefaultGiveTheSameRunByteForByte) {
    for (const ThreadCase& c : kCases) {
        const std::string input = mixedInput(c);
        const ProgramRun one = run(std::string(c.command) + " --threads 1", input);
        EXPECT_EQ(one.exitCode, 1) << c.command << "\n" << one.err.substr(0, 500);
        EXPECT_NE(one.out.find("error: unreadable line: "), std::string::npos) << c.command;
        EXPECT_NE(one.out.find("\n# station 37\n"), std::string::npos) << c.command;
        EXPECT_NE(one.out.find("\n\n"), std::string::npos) << c.command;
        EXPECT_NE(one.err.find("unreadable lines in standard input"), std::string::npos);
        if (c.failure != nullptr) {
            EXPECT_NE(one.out.find(c.failure), std::string::npos) << c.command;
        }
        for (const char* threads : {" --threads 4", ""}) {
            const ProgramRun many = run(c.command + std::string(threads), input);
            EXPECT_EQ(many.exitCode, one.exitCode) << c.command << threads;
            EXPECT_TRUE(many.out == one.out) << c.command << threads;
            EXPECT_TRUE(many.err == one.err) << c.command << threads << "\n"
                                             << many.err.substr(0, 1000);
        }
    }
    // The robbins run warns about the long lines, each at its own line.
    const ProgramRun robbins =
        run(std::string(kCases[3].command) + " --threads 4", mixedInput(kCases[3]));
    EXPECT_NE(robbins.err.find(": warning: the line is "), std::string::npos)
        << robbins.err.substr(0, 500);
}

TEST_F(VorexThreads, ABadThreadCountIsAUsageError) {
    for (const char* value : {"-1", "x", "1.5", "257", "4k", "''"}) {
        const ProgramRun r =
            run(std::string("transform --from 1 --to 0 --threads ") + value, "0.5 0.2 10\n");
        EXPECT_EQ(r.exitCode, 2) << value;
        EXPECT_NE(r.err.find("threads are a number from 1 to 256, or 0 or auto for one per core"),
                  std::string::npos)
            << value << ": " << r.err;
        EXPECT_EQ(r.out, "") << value;
    }
    for (const char* value : {"0", "auto", "256", "1"}) {
        const ProgramRun r =
            run(std::string("transform --from 1 --to 4 --threads ") + value, "0.5 0.2 10\n");
        EXPECT_EQ(r.exitCode, 0) << value << ": " << r.err;
        EXPECT_EQ(r.out, "0.5 0.2 10\n") << value;
    }
}

}  // namespace
