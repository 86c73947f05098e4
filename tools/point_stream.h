// The line loop shared by the vorex commands that read points: every input line gives one
// output line. Point lines go to a handler; blank and comment lines are copied through;
// an unreadable line gives an "error" line, a message on standard error, and a failing exit
// status once the whole input has been read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "tools/line_stream.h"

namespace vorex_tool {

// Exit statuses of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // bad CSIB, unreadable input line, input or output error
constexpr int kExitUsage = 2;    // bad command line

// What a command does with the numbers of one point line.
class PointHandler {
  public:
    virtual ~PointHandler() = default;
    // How many numbers a point line holds (maxNumbers at most kMaxLineNumbers).
    virtual size_t minNumbers() const = 0;
    virtual size_t maxNumbers() const = 0;
    // Writes the whole output line for the point, its line end included. A point that
    // fails gives a line starting with "error".
    virtual void writePoint(const double* values, size_t count, LineWriter& out) = 0;
};

// Writes the output line for one input line; false, with *problem set, when the line is
// not readable (its "error" line is written all the same).
bool processLine(std::string_view line, PointHandler& handler, LineWriter& out,
                 std::string* problem /* OUT */);

// Runs every line of the input (a path, or "-" for standard input) through the handler to
// standard output; returns the exit status.
int streamPoints(const std::string& inputPath, PointHandler& handler);

// Writes "error: " + reason and the line end.
void writeErrorLine(LineWriter& out, std::string_view reason);

}  // namespace vorex_tool
