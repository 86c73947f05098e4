// The vorex point commands' line loop on several converting threads against the same loop on
// one: the output, the messages on standard error and the exit status come out byte for byte
// the same for inputs of several blocks that mix points, failing points, warnings, lines that
// cannot be read, comments, blank lines, a byte order mark, a line too long to hold and lines
// long enough to close blocks early; also when the output fails part way, when the input
// cannot be read, and when the input is a pipe whose writer waits for each answer.
#include "tools/parallel_points.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/point_stream.h"

namespace {

using vorex_tool::HandlerMaker;
using vorex_tool::PointHandler;
using vorex_tool::PointLayout;
using vorex_tool::StreamOptions;
using vorex_tool::ValueKind;

const ValueKind kKinds[] = {ValueKind::kLength, ValueKind::kLength, ValueKind::kLength};
const char* const kNames[] = {"double", "sum"};

// Doubles the first value and sums all; a negative first value fails, one above 1e6 warns.
// A handler used by two threads at once fails every point it is given meanwhile. One that
// computes one point at a time has the threads compute a block's points ahead of its lines.
class ArithmeticHandler final : public PointHandler {
  public:
    explicit ArithmeticHandler(bool oneAtATime = false) : m_oneAtATime(oneAtATime) {}
    bool oneAtATime() const override { return m_oneAtATime; }
    PointLayout layout() const override { return {kKinds, 2, 3}; }
    size_t outputCount() const override { return 2; }
    const ValueKind* outputKinds() const override { return kKinds; }
    const char* const* outputNames() const override { return kNames; }
    bool compute(const double* values, size_t count, double* results,
                 std::string* failure) override {
        if (m_busy.exchange(true)) {
            *failure = "handler shared between threads";
            return false;
        }
        bool ok = values[0] >= 0.0;
        if (!ok) *failure = "negative first value";
        results[0] = 2.0 * values[0];
        results[1] = 0.0;
        for (size_t i = 0; i < count; ++i) results[1] += values[i];
        m_warn = values[0] > 1e6;
        m_busy = false;
        return ok;
    }
    std::string takeWarning() override {
        const bool warn = m_warn;
        m_warn = false;
        return warn ? "first value beyond a million" : std::string();
    }

  private:
    bool m_oneAtATime;
    std::atomic<bool> m_busy{false};
    bool m_warn = false;
};

HandlerMaker handlerMaker(bool oneAtATime) {
    return [oneAtATime] { return std::make_unique<ArithmeticHandler>(oneAtATime); };
}
const HandlerMaker kMakeHandler = handlerMaker(false);

std::FILE* fileHolding(const std::string& contents) {
    std::FILE* file = std::tmpfile();
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::rewind(file);
    return file;
}

std::string contentsOf(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char block[65536];
    size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) text.append(block, got);
    std::fclose(file);
    return text;
}

// An output that keeps every write it is given apart, and refuses the first one that would
// take it beyond failAfter bytes and every one after (a disk that fills up).
struct RecordedOutput {
    size_t failAfter = static_cast<size_t>(-1);
    bool full = false;
    std::string bytes;
    std::vector<size_t> writes;  // the size of each write

    static ssize_t write(void* cookie, const char* data, size_t size) {
        RecordedOutput* output = static_cast<RecordedOutput*>(cookie);
        if (output->full || output->bytes.size() + size > output->failAfter) {
            output->full = true;
            errno = ENOSPC;
            return -1;
        }
        output->bytes.append(data, size);
        output->writes.push_back(size);
        return static_cast<ssize_t>(size);
    }
    std::FILE* open() {
        std::FILE* file =
            fopencookie(this, "w", {nullptr, &RecordedOutput::write, nullptr, nullptr});
        setvbuf(file, nullptr, _IONBF, 0);  // each write of the loop reaches write() as it is
        return file;
    }
};

struct LoopRun {
    int status;
    std::string out;
    std::vector<size_t> writes;
    std::string err;
};

// The loop over input (or over the file named inputPath) with `threads` converting threads;
// 0 threads: the one-thread loop with no handler maker at all.
LoopRun runLoop(const std::string& input, StreamOptions options, int threads,
                size_t failAfter = static_cast<size_t>(-1), const char* inputPath = nullptr,
                bool oneAtATime = false) {
    options.threads = threads == 0 ? 1 : threads;
    std::FILE* in = inputPath != nullptr ? std::fopen(inputPath, "rb") : fileHolding(input);
    RecordedOutput output;
    output.failAfter = failAfter;
    std::FILE* out = output.open();
    std::FILE* err = std::tmpfile();
    ArithmeticHandler handler(oneAtATime);
    const int status = vorex_tool::streamLines(
        in, "points.txt", handler, options,
        threads == 0 ? HandlerMaker() : handlerMaker(oneAtATime), out, err, false);
    std::fclose(in);
    std::fclose(out);
    return {status, output.bytes, output.writes, contentsOf(err)};
}

// The run on 2, 3 and 8 threads is the one-thread run: the same bytes handed to the output in
// the same writes, the same messages, the same status.
void expectSameAsOneThread(const std::string& input, const StreamOptions& options,
                           const std::string& what, size_t failAfter = static_cast<size_t>(-1),
                           const char* inputPath = nullptr) {
    const LoopRun one = runLoop(input, options, 0, failAfter, inputPath);
    for (int threads : {2, 3, 8}) {
        for (bool oneAtATime : {false, true}) {
            const LoopRun many = runLoop(input, options, threads, failAfter, inputPath, oneAtATime);
            const std::string where = what + ", " + std::to_string(threads) + " threads" +
                                      (oneAtATime ? ", one point at a time" : "");
            EXPECT_EQ(many.status, one.status) << where;
            EXPECT_TRUE(many.out == one.out) << where;
            EXPECT_EQ(many.writes, one.writes) << where;
            EXPECT_EQ(many.err, one.err) << where;
        }
    }
}

// Lines of every kind, enough for several blocks; between lines 4000 and 10500 only points
// and comments, so that output blocks fill up between the reads and the messages, some with
// a long field passed through so that blocks also close on their size.
std::string mixedInput() {
    std::string input = "\xEF\xBB\xBF# points\n";
    for (int i = 1; i < 3 * 4096 + 500; ++i) {
        const std::string n = std::to_string(i);
        const bool quiet = i > 4000 && i < 10500;
        if (i % 97 == 0) {
            input += "# comment " + n + "\n";
        } else if (i % 89 == 0 && !quiet) {
            input += "\n";
        } else if (i % 83 == 0 && !quiet) {
            input += n + " x" + n + "\n";  // a bad number
        } else if (i % 79 == 0 && !quiet) {
            input += "-" + n + " 1\n";  // fails
        } else if (i % 73 == 0 && !quiet) {
            input += "2e6 " + n + "\n";  // warns
        } else if (i % 71 == 0 && !quiet) {
            input += n + " 1 2 3 4\n";  // too many values
        } else if (i % 67 == 0) {
            input += n + ".5 0.25\r\n";
        } else if (i > 9000 && i < 10500) {
            input += n + " 0.5 P" + n + " " + std::string(400, 'z') + "\n";
        } else {
            input += n + " " + std::to_string(i % 13) + ".125\n";
        }
        if (i == 3000) input += std::string(70000, '7') + "\n";  // cut at the longest line
        if (i == 20) input += std::string("20 \0x", 5) + "\n";   // a NUL byte in a bad number
    }
    return input + "9 9";  // no line end
}

TEST(ParallelPoints, EveryFormatGivesTheOneThreadRunByteForByte) {
    const std::string input = mixedInput();
    StreamOptions text;
    StreamOptions json;
    json.output.style = vorex_tool::OutputStyle::kJson;
    StreamOptions csvHeader;
    csvHeader.output.style = vorex_tool::OutputStyle::kCsv;
    csvHeader.header = true;
    csvHeader.input.skipLines = 3;
    StreamOptions fixed;
    fixed.output.precision = 3;
    fixed.input.delimiter = ' ';
    const struct {
        const char* what;
        const StreamOptions& options;
    } cases[] = {{"text", text},
                 {"json", json},
                 {"csv, header, skipped lines", csvHeader},
                 {"fixed decimals, one delimiter", fixed}};
    for (const auto& c : cases) expectSameAsOneThread(input, c.options, c.what);

    // The mixture holds what it is meant to.
    const LoopRun one = runLoop(input, text, 0);
    EXPECT_EQ(one.status, vorex_tool::kExitFailure);
    for (const char* part : {"error: negative first value\n", "error: unreadable line: ",
                             "longer than 65536 bytes", "# comment 97\n", "\n\n"}) {
        EXPECT_NE(one.out.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(one.out.rfind("# points\n", 0), 0u);
    EXPECT_NE(one.err.find("points.txt, line 75: warning: first value beyond a million\n"),
              std::string::npos)
        << one.err;
    EXPECT_NE(one.err.find("unreadable lines in points.txt\n"), std::string::npos);
    EXPECT_EQ(one.out.find("shared between threads"), std::string::npos);
}

// An output that fails (a full disk) stops the run after the same line: the messages before,
// the count of unreadable lines and the status are those of one thread, wherever the failure
// comes: at once, in a flush of a full block, before a read or before a message.
TEST(ParallelPoints, AFailingOutputStopsAfterTheSameLine) {
    const std::string input = mixedInput();
    StreamOptions text;
    StreamOptions json;
    json.output.style = vorex_tool::OutputStyle::kJson;
    for (size_t failAfter : {size_t{0}, size_t{70000}, size_t{150000}, size_t{400000}}) {
        const std::string at = " failing after " + std::to_string(failAfter) + " bytes";
        expectSameAsOneThread(input, text, "text" + at, failAfter);
        expectSameAsOneThread(input, json, "json" + at, failAfter);
    }
    std::string badEarly = "1 2\n3 4\n1 x\n";
    for (int i = 0; i < 9000; ++i) badEarly += i % 50 == 0 ? "1 x\n" : "5 6\n";
    expectSameAsOneThread(badEarly, text, "a bad line first", 0);
    const LoopRun early = runLoop(badEarly, text, 4, 0);
    EXPECT_EQ(early.err,
              "vorex: points.txt, line 3, column 3: \"x\" is not a number\n"
              "vorex: error writing the output\n"
              "vorex: 1 unreadable line in points.txt\n");
}

TEST(ParallelPoints, AnInputThatCannotBeReadIsReportedAsWithOneThread) {
    const size_t never = static_cast<size_t>(-1);
    expectSameAsOneThread("", StreamOptions(), "a folder as input", never, "/");
    EXPECT_EQ(runLoop("", StreamOptions(), 4, never, "/").err, "vorex: error reading points.txt\n");
}

// A program that writes a line, then waits for its answer before writing the next, gets each
// answer while it waits: lines read are written before a read that could wait.
TEST(ParallelPoints, APipeWhoseWriterWaitsForEachAnswerIsAnswered) {
    int in[2];
    int out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    std::atomic<int> answered{0};
    std::thread asker([&] {
        for (const char* line : {"1 2\n", "3 4\n", "5 6\n"}) {
            if (write(in[1], line, 4) != 4) break;
            pollfd ready = {out[0], POLLIN, 0};
            if (poll(&ready, 1, 20000) != 1) break;  // no answer: the lines stay unanswered
            char answer[64];
            if (read(out[0], answer, sizeof answer) > 0) ++answered;
        }
        close(in[1]);
    });
    std::FILE* input = fdopen(in[0], "rb");
    std::FILE* output = fdopen(out[1], "wb");
    std::FILE* errors = std::tmpfile();
    ArithmeticHandler handler;
    StreamOptions options;
    options.threads = 4;
    const int status = vorex_tool::streamLines(input, "pipe", handler, options, kMakeHandler,
                                               output, errors, false);
    asker.join();
    std::fclose(input);
    std::fclose(output);
    close(out[0]);
    EXPECT_EQ(status, vorex_tool::kExitOk);
    EXPECT_EQ(answered, 3);
    EXPECT_EQ(contentsOf(errors), "");
}

TEST(ParallelPoints, ThreadCounts) {
    const unsigned cores = vorex_tool::coreCount();
    EXPECT_GE(cores, 1u);
    EXPECT_EQ(vorex_tool::streamThreads(3, true), 3u);
    EXPECT_EQ(vorex_tool::streamThreads(-1, true), 1u);
    EXPECT_EQ(vorex_tool::streamThreads(-1, false), std::min(cores, 256u));
    EXPECT_EQ(vorex_tool::streamThreads(0, true), std::min(cores, 256u));
}

}  // namespace
