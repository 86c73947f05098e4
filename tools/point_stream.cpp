// The line loop of the vorex point commands.
#include "tools/point_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define VOREX_ISATTY _isatty
#define VOREX_FILENO _fileno
#else
#include <sched.h>
#include <unistd.h>
#define VOREX_ISATTY isatty
#define VOREX_FILENO fileno
#endif

#include "tools/parallel_points.h"

namespace vorex_tool {
namespace {

// Output positions in the order the line is written: with easting first, each latitude-
// longitude and northing-easting pair the other way round.
void outputOrder(const ValueKind* kinds, size_t count, bool eastingFirst, size_t* order) {
    for (size_t i = 0; i < count; ++i) order[i] = i;
    if (!eastingFirst) return;
    for (size_t i = 0; i + 1 < count; ++i) {
        if ((kinds[i] == ValueKind::kLatitude && kinds[i + 1] == ValueKind::kLongitude) ||
            (kinds[i] == ValueKind::kNorthing && kinds[i + 1] == ValueKind::kEasting)) {
            order[i] = i + 1;
            order[i + 1] = i;
            ++i;
        }
    }
}

void writeJsonString(LineWriter& out, std::string_view text) {
    out.write("\"");
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c != '"' && c != '\\' && c >= 0x20) continue;
        out.write(text.substr(plain, i - plain));
        if (c == '"' || c == '\\') {
            const char escaped[2] = {'\\', static_cast<char>(c)};
            out.write(std::string_view(escaped, 2));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out.write(escaped);
        }
        plain = i + 1;
    }
    out.write(text.substr(plain));
    out.write("\"");
}

// A field as its reader meant it: without its quotes, "" as one quote.
std::string unquoted(std::string_view field) {
    if (field.size() < 2 || field.front() != '"') return std::string(field);
    std::string text;
    for (size_t i = 1; i + 1 < field.size(); ++i) {
        text.push_back(field[i]);
        if (field[i] == '"') ++i;
    }
    return text;
}

bool isCoordinateField(const PointLine& point, size_t field) {
    for (size_t i = 0; i < point.count; ++i) {
        if (point.coordinateField[i] == field) return true;
    }
    return false;
}

void writeResultsJson(LineWriter& out, PointHandler& handler, const OutputFormat& format,
                      const PointLine& point, const double* results) {
    const size_t n = handler.outputCount();
    const ValueKind* kinds = handler.outputKinds();
    const char* const* names = handler.outputNames();
    size_t order[kMaxLineNumbers];
    outputOrder(kinds, n, format.eastingFirst, order);
    out.write("{");
    for (size_t i = 0; i < n; ++i) {
        const size_t k = order[i];
        if (i > 0) out.write(",");
        writeJsonString(out, names[k]);
        out.write(":");
        char text[kMaxNumberChars];
        const char* end = formatValue(text, results[k], kinds[k], format);
        const std::string_view value(text, static_cast<size_t>(end - text));
        if (kinds[k] == ValueKind::kInside || (format.dms && isAngleKind(kinds[k]))) {
            writeJsonString(out, value);
        } else {
            out.write(value);
        }
    }
    bool first = true;
    for (size_t f = 0; f < point.fieldCount; ++f) {
        if (isCoordinateField(point, f)) continue;
        out.write(first ? ",\"fields\":[" : ",");
        first = false;
        writeJsonString(out, unquoted(point.fields[f].text()));
    }
    out.write(first ? "}\n" : "]}\n");
}

// The results in place of the first coordinate field, the other fields as they stand.
void writeResults(LineWriter& out, PointHandler& handler, const StreamOptions& options,
                  const PointLine& point, const double* results) {
    const OutputFormat& format = options.output;
    if (format.style == OutputStyle::kJson) {
        writeResultsJson(out, handler, format, point, results);
        return;
    }
    const char separator = format.style == OutputStyle::kCsv ? ',' : format.separator;
    const size_t n = handler.outputCount();
    const ValueKind* kinds = handler.outputKinds();
    size_t order[kMaxLineNumbers];
    outputOrder(kinds, n, format.eastingFirst, order);
    const auto writeValues = [&](bool lineEnd) {
        char* const begin = out.reserve(n * (kMaxNumberChars + 1) + 1);
        char* end = begin;
        for (size_t i = 0; i < n; ++i) {
            if (i > 0) *end++ = separator;
            end = formatValue(end, results[order[i]], kinds[order[i]], format);
        }
        if (lineEnd) *end++ = '\n';
        out.commit(end);
    };
    if (point.fieldCount == point.count) {
        writeValues(true);
        return;
    }
    size_t firstCoordinate = point.coordinateField[0];
    for (size_t i = 1; i < point.count; ++i) {
        if (point.coordinateField[i] < firstCoordinate) firstCoordinate = point.coordinateField[i];
    }
    bool written = false;
    for (size_t f = 0; f < point.fieldCount; ++f) {
        if (f != firstCoordinate && isCoordinateField(point, f)) continue;
        if (written) out.write(std::string_view(&separator, 1));
        written = true;
        if (f == firstCoordinate) {
            writeValues(false);
        } else {
            out.write(point.fields[f].text());
        }
    }
    out.write("\n");
}

void writeCopiedLine(LineWriter& out, std::string_view line, OutputStyle style) {
    line = withoutCarriageReturn(line);
    if (style != OutputStyle::kJson) {
        out.writeLine(line);
        return;
    }
    size_t first = 0;
    while (first < line.size() && (line[first] == ' ' || line[first] == '\t')) ++first;
    if (first == line.size()) {
        out.write("{}\n");
        return;
    }
    out.write("{\"comment\":");
    writeJsonString(out, line);
    out.write("}\n");
}

void writeHeader(LineWriter& out, PointHandler& handler, const OutputFormat& format) {
    if (format.style == OutputStyle::kJson) return;
    const char separator = format.style == OutputStyle::kCsv ? ',' : format.separator;
    const size_t n = handler.outputCount();
    size_t order[kMaxLineNumbers];
    outputOrder(handler.outputKinds(), n, format.eastingFirst, order);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) out.write(std::string_view(&separator, 1));
        out.write(handler.outputNames()[order[i]]);
    }
    out.write("\n");
}

std::string problemText(const LineProblem& problem) {
    return problem.column > 0 ? "column " + std::to_string(problem.column) + ": " + problem.text
                              : problem.text;
}

}  // namespace

void writeErrorLine(LineWriter& out, std::string_view reason, OutputStyle style) {
    if (style == OutputStyle::kJson) {
        out.write("{\"error\":");
        writeJsonString(out, reason);
        out.write("}\n");
        return;
    }
    out.write("error: ");
    out.writeLine(reason);
}

bool processLine(std::string_view line, PointHandler& handler, const StreamOptions& options,
                 LineWriter& out, LineProblem* problem) {
    PointLine point;
    switch (readPointLine(line, handler.layout(), options.input, &point, problem)) {
        case LineKind::kPoint: {
            double results[kMaxLineNumbers];
            std::string failure;
            if (handler.compute(point.values, point.count, results, &failure)) {
                writeResults(out, handler, options, point, results);
            } else {
                writeErrorLine(out, failure, options.output.style);
            }
            return true;
        }
        case LineKind::kCopy:
            writeCopiedLine(out, line, options.output.style);
            return true;
        case LineKind::kUnreadable:
            break;
    }
    writeErrorLine(out, "unreadable line: " + problemText(*problem), options.output.style);
    return false;
}

bool processLine(std::string_view line, PointHandler& handler, LineWriter& out,
                 std::string* problem) {
    static const StreamOptions kDefaults;
    LineProblem where;
    if (processLine(line, handler, kDefaults, out, &where)) return true;
    *problem = problemText(where);
    return false;
}

unsigned coreCount() {
#if defined(__linux__)
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&cpus));
    }
#endif
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? cores : 1;
}

unsigned streamThreads(int threads, bool terminalInput) {
    if (threads > 0) return static_cast<unsigned>(threads);
    if (threads < 0 && terminalInput) return 1;
    const unsigned cores = coreCount();
    return cores < static_cast<unsigned>(kMaxThreads) ? cores : static_cast<unsigned>(kMaxThreads);
}

void ProgressLine::clear() {
    if (m_printed) std::fputs("\r\033[K", m_errors);
    m_printed = false;
}

void ProgressLine::finish(unsigned long long lines) {
    if (!m_printed) return;
    print(lines, Clock::now());
    std::fputs("\n", m_errors);
}

void ProgressLine::print(unsigned long long lines, Clock::time_point now) {
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const long long whole = static_cast<long long>(seconds);
    std::fprintf(m_errors, "\rvorex: %llu points, %.0f points/s, %lld:%02lld elapsed\033[K", lines,
                 seconds > 0.0 ? static_cast<double>(lines) / seconds : 0.0, whole / 60,
                 whole % 60);
    std::fflush(m_errors);
    m_printed = true;
}

LineOutcome runLine(std::string_view line, bool tooLong, unsigned long long lineNumber,
                    const std::string& inputName, PointHandler& handler,
                    const StreamOptions& options, LineWriter& out, std::string* message) {
    LineProblem problem;
    if (tooLong) {
        problem.text = "longer than " + std::to_string(LineReader::kLongestLine) + " bytes";
        writeErrorLine(out, "unreadable line: " + problem.text, options.output.style);
    } else if (lineNumber <= options.input.skipLines) {
        writeCopiedLine(out, line, options.output.style);
        return LineOutcome::kWritten;
    } else if (processLine(line, handler, options, out, &problem)) {
        const std::string warning = handler.takeWarning();
        if (warning.empty()) return LineOutcome::kWritten;
        // Texts end at a NUL byte that a line may hold, as they do when printed with %s.
        *message = "vorex: " + inputName + ", line " + std::to_string(lineNumber) +
                   ": warning: " + warning.c_str() + "\n";
        return LineOutcome::kWarning;
    }
    *message = "vorex: " + inputName + ", line " + std::to_string(lineNumber);
    if (problem.column > 0) *message += ", column " + std::to_string(problem.column);
    *message += ": " + std::string(problem.text.c_str()) + "\n";
    return LineOutcome::kUnreadable;
}

namespace {

// The line loop on the calling thread.
void runLines(LineLoop* loop, PointHandler& handler) {
    LineWriter& out = loop->out;
    LineReader reader(loop->input, &out);
    std::string_view line;
    bool tooLong = false;
    std::string message;
    while (!out.failed() && reader.next(&line, &tooLong)) {
        ++loop->lines;
        loop->progress.update(loop->lines);
        // Files written by some editors start with a UTF-8 byte order mark.
        if (loop->lines == 1 && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
        const LineOutcome outcome = runLine(line, tooLong, loop->lines, loop->inputName, handler,
                                            loop->options, out, &message);
        if (outcome == LineOutcome::kWritten) continue;
        if (outcome == LineOutcome::kUnreadable) ++loop->unreadable;
        out.flush();  // keep the output in step with the message
        loop->progress.clear();
        std::fputs(message.c_str(), loop->errors);
    }
    loop->readFailed = reader.failed();
}

}  // namespace

int streamLines(std::FILE* input, const std::string& inputName, PointHandler& handler,
                const StreamOptions& options, const HandlerMaker& makeHandler,
                std::FILE* output, std::FILE* errors, bool progressShown) {
    LineWriter out(output);
    ProgressLine progress(progressShown, errors);
    if (options.header) writeHeader(out, handler, options.output);
    LineLoop loop{input, inputName, options, out, progress, errors};
    const unsigned threads =
        makeHandler ? streamThreads(options.threads, VOREX_ISATTY(VOREX_FILENO(input)) != 0) : 1;
    if (threads <= 1 || !runLinesInParallel(&loop, threads, makeHandler)) {
        runLines(&loop, handler);
    }
    progress.finish(loop.lines);
    int status = loop.unreadable > 0 ? kExitFailure : kExitOk;
    if (loop.readFailed) {
        std::fprintf(errors, "vorex: error reading %s\n", inputName.c_str());
        status = kExitFailure;
    }
    if (!out.flush()) {
        std::fprintf(errors, "vorex: error writing the output\n");
        status = kExitFailure;
    }
    if (loop.unreadable > 0) {
        std::fprintf(errors, "vorex: %llu unreadable line%s in %s\n", loop.unreadable,
                     loop.unreadable == 1 ? "" : "s", inputName.c_str());
    }
    return status;
}

int streamPoints(const std::string& inputPath, PointHandler& handler,
                 const StreamOptions& options, const HandlerMaker& makeHandler) {
    const std::vector<size_t>& columns = options.input.columns;
    const PointLayout layout = handler.layout();
    if (!columns.empty()) {
        bool distinct = true;
        for (size_t i = 0; i < columns.size(); ++i) {
            for (size_t k = 0; k < i; ++k) distinct = distinct && columns[i] != columns[k];
        }
        if (columns.size() < layout.minCount || columns.size() > layout.maxCount || !distinct) {
            std::string wanted = std::to_string(layout.minCount);
            if (layout.maxCount != layout.minCount) wanted += " to " + std::to_string(layout.maxCount);
            std::fprintf(stderr, "vorex: --columns must name %s different columns\n",
                         wanted.c_str());
            return kExitUsage;
        }
    }
    const bool standardInput = inputPath.empty() || inputPath == "-";
    const std::string inputName = standardInput ? "standard input" : inputPath;
    std::FILE* input = standardInput ? stdin : std::fopen(inputPath.c_str(), "rb");
    if (input == nullptr) {
        std::fprintf(stderr, "vorex: cannot open %s: %s\n", inputPath.c_str(),
                     std::strerror(errno));
        return kExitFailure;
    }
    const bool progressShown =
        !options.quiet && !standardInput && VOREX_ISATTY(VOREX_FILENO(stderr));
    const int status = streamLines(input, inputName, handler, options, makeHandler, stdout, stderr,
                                   progressShown);
    if (!standardInput) std::fclose(input);
    return status;
}

}  // namespace vorex_tool
