// The line loop shared by the vorex commands that read points: every input line gives one
// output line. Point lines go to a handler, whose results are written in place of the
// coordinate fields with the other fields passed through; blank and comment lines (and the
// lines skipped at the start) are copied through; an unreadable line gives an "error" line,
// a message on standard error with the file, line and column, and a failing exit status
// once the whole input has been read.
//
// The points may be converted on several threads at once (tools/parallel_points.h), each
// with a handler of its own; the output, the messages and the exit status are the same as
// with one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tools/line_stream.h"
#include "tools/point_io.h"

namespace vorex_tool {

// Exit statuses of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // bad CSIB, unreadable input line, input or output error
constexpr int kExitUsage = 2;    // bad command line

// What a command does with the values of one point line.
class PointHandler {
  public:
    virtual ~PointHandler() = default;
    // The values a point line holds, in the order compute takes them.
    virtual PointLayout layout() const = 0;
    // The results of a point: how many (at most kMaxLineNumbers), their kinds and names.
    virtual size_t outputCount() const = 0;
    virtual const ValueKind* outputKinds() const = 0;
    virtual const char* const* outputNames() const = 0;
    // The results for the values (radians for angles, metres); false, with *failure set to
    // why, when the point fails.
    virtual bool compute(const double* values, size_t count, double* results /* OUT */,
                         std::string* failure /* OUT */) = 0;
    // A warning about the last point computed (empty for none), given once.
    virtual std::string takeWarning() { return std::string(); }
    // The component computes the points one at a time whatever the thread (its calls take a
    // lock of its own): converting threads then compute a block's points together, one
    // block at a time, and read and write the lines side by side.
    virtual bool oneAtATime() const { return false; }
};

// Most converting threads a run takes.
constexpr int kMaxThreads = 256;

// How a run reads and writes its lines.
struct StreamOptions {
    InputFormat input;
    OutputFormat output;
    bool header = false;  // a first line naming the results
    bool quiet = false;   // no progress line
    // Converting threads: 0 for one per core; -1 (not chosen) for one per core, but one
    // when the input is a terminal.
    int threads = -1;
};

// Makes the handler of one more converting thread, on objects of its own; null when they
// cannot be made.
using HandlerMaker = std::function<std::unique_ptr<PointHandler>()>;

// The cores the process may run on (at least 1).
unsigned coreCount();
// The converting threads for options.threads on an input that is or is not a terminal.
unsigned streamThreads(int threads, bool terminalInput);

// The progress line on a stream of messages: points done, rate, elapsed time.
class ProgressLine {
  public:
    ProgressLine(bool shown, std::FILE* errors)
        : m_shown(shown), m_errors(errors), m_start(Clock::now()), m_last(m_start) {}

    // After each line read.
    void update(unsigned long long lines) {
        if (!m_shown || (lines & 0xFFF) != 0) return;
        const Clock::time_point now = Clock::now();
        if (now - m_last < std::chrono::milliseconds(250)) return;
        m_last = now;
        print(lines, now);
    }
    // Clears the line before a message, so that the message stands on its own line.
    void clear();
    // The last count, on a line of its own, when a progress line was shown.
    void finish(unsigned long long lines);

  private:
    using Clock = std::chrono::steady_clock;
    void print(unsigned long long lines, Clock::time_point now);
    bool m_shown;
    bool m_printed = false;
    std::FILE* m_errors;
    Clock::time_point m_start;
    Clock::time_point m_last;
};

// What an input line gave besides its output line.
enum class LineOutcome {
    kWritten,     // the output line only
    kWarning,     // a warning about the point as well
    kUnreadable,  // an "error" line for a line that cannot be read, and its message
};

// Writes the output line for input line number lineNumber as the line loop does: a line
// cut at the longest line (tooLong) or a point line that cannot be read gives an "error"
// line, a line among the skipped ones is copied through. For kWarning and kUnreadable,
// *message is the text for standard error, from "vorex: " with the input's name and the
// line (and column) to the line end.
LineOutcome runLine(std::string_view line, bool tooLong, unsigned long long lineNumber,
                    const std::string& inputName, PointHandler& handler,
                    const StreamOptions& options, LineWriter& out,
                    std::string* message /* OUT */);

// The line loop over an open input, as its end reports it.
struct LineLoop {
    std::FILE* input;
    const std::string& inputName;
    const StreamOptions& options;
    LineWriter& out;
    ProgressLine& progress;
    std::FILE* errors;
    unsigned long long lines = 0;       // lines read and written
    unsigned long long unreadable = 0;  // of them, lines that cannot be read
    bool readFailed = false;            // a read error ended the input
};

// Writes the output line for one input line; false, with *problem set, when the line is
// not readable (its "error" line is written all the same).
bool processLine(std::string_view line, PointHandler& handler, const StreamOptions& options,
                 LineWriter& out, LineProblem* problem /* OUT */);
// The same with the default options.
bool processLine(std::string_view line, PointHandler& handler, LineWriter& out,
                 std::string* problem /* OUT */);

// Runs every line of the input (a path, or "-" for standard input) through the handler to
// standard output; returns the exit status. With makeHandler, and more than one thread
// chosen, the points are converted on that many threads, each with a handler it makes;
// handler converts them when there is one thread only.
int streamPoints(const std::string& inputPath, PointHandler& handler,
                 const StreamOptions& options = StreamOptions(),
                 const HandlerMaker& makeHandler = HandlerMaker());

// The same over an open input (named inputName in messages): output to `output`, messages
// and the progress line (when progressShown) to `errors`.
int streamLines(std::FILE* input, const std::string& inputName, PointHandler& handler,
                const StreamOptions& options, const HandlerMaker& makeHandler,
                std::FILE* output, std::FILE* errors, bool progressShown);

// Writes "error: " + reason and the line end (in JSON, {"error":"reason"}).
void writeErrorLine(LineWriter& out, std::string_view reason,
                    OutputStyle style = OutputStyle::kText);

}  // namespace vorex_tool
