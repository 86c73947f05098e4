// The line loop of the vorex point commands.
#include "tools/point_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/point_io.h"

namespace vorex_tool {

void writeErrorLine(LineWriter& out, std::string_view reason) {
    out.write("error: ");
    out.writeLine(reason);
}

bool processLine(std::string_view line, PointHandler& handler, LineWriter& out,
                 std::string* problem) {
    double values[kMaxLineNumbers];
    size_t count = 0;
    switch (
        readPointLine(line, handler.minNumbers(), handler.maxNumbers(), values, &count, problem)) {
        case LineKind::kPoint:
            handler.writePoint(values, count, out);
            return true;
        case LineKind::kCopy:
            out.writeLine(withoutCarriageReturn(line));
            return true;
        case LineKind::kUnreadable:
            break;
    }
    out.write("error: unreadable line: ");
    out.writeLine(*problem);
    return false;
}

int streamPoints(const std::string& inputPath, PointHandler& handler) {
    const bool standardInput = inputPath.empty() || inputPath == "-";
    const std::string inputName = standardInput ? "standard input" : inputPath;
    std::FILE* input = standardInput ? stdin : std::fopen(inputPath.c_str(), "rb");
    if (input == nullptr) {
        std::fprintf(stderr, "vorex: cannot open %s: %s\n", inputPath.c_str(),
                     std::strerror(errno));
        return kExitFailure;
    }

    LineWriter out(stdout);
    LineReader reader(input, &out);
    std::string problem;
    std::string_view line;
    bool tooLong = false;
    unsigned long long lineNumber = 0;
    unsigned long long unreadable = 0;
    while (!out.failed() && reader.next(&line, &tooLong)) {
        ++lineNumber;
        // Files written by some editors start with a UTF-8 byte order mark.
        if (lineNumber == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        if (tooLong) {
            problem = "longer than " + std::to_string(LineReader::kLongestLine) + " bytes";
            writeErrorLine(out, "unreadable line: " + problem);
        } else if (processLine(line, handler, out, &problem)) {
            continue;
        }
        ++unreadable;
        out.flush();  // keep the output in step with the message
        std::fprintf(stderr, "vorex: %s, line %llu: %s\n", inputName.c_str(), lineNumber,
                     problem.c_str());
    }
    const bool readFailed = reader.failed();
    if (!standardInput) std::fclose(input);
    int status = unreadable > 0 ? kExitFailure : kExitOk;
    if (readFailed) {
        std::fprintf(stderr, "vorex: error reading %s\n", inputName.c_str());
        status = kExitFailure;
    }
    if (!out.flush()) {
        std::fprintf(stderr, "vorex: error writing the output\n");
        status = kExitFailure;
    }
    if (unreadable > 0) {
        std::fprintf(stderr, "vorex: %llu unreadable line%s in %s\n", unreadable,
                     unreadable == 1 ? "" : "s", inputName.c_str());
    }
    return status;
}

}  // namespace vorex_tool
