// The shared options of the vorex point commands.
#include "tools/point_options.h"

#include <CLI/CLI.hpp>

#include "tools/transformer_client.h"

namespace vorex_tool {

const char kPointConventions[] =
    "Input: one point per line, fields separated by white space or a comma (or only by the\n"
    "--delimiter character, with \"quoted\" fields); blank lines and lines starting with '#'\n"
    "are copied through. The coordinates are the leading fields (or the --columns chosen);\n"
    "the other fields (IDs, codes, times) are passed through, the results taking the place\n"
    "of the first coordinate. Each line gives one output line; a point that fails gives a\n"
    "line starting with \"error\", and a line that cannot be read also a message with its\n"
    "line and column on standard error.\n"
    "Angles are radians unless --degrees is given, then decimal degrees in and out; a\n"
    "latitude beyond pi/2 or a longitude beyond 2 pi in radians is refused as a likely\n"
    "slip. Degrees, minutes and seconds are read in every mode, with hemisphere letters:\n"
    "52d30'15.5\"N, 52°30′15.5″N, 52:30:15.5N, N52:30:15.5, 13d24'E, -52:30, 52.5N.\n"
    "Output: the shortest text that reads back as the same number (--precision for fixed\n"
    "decimals, --dms for angles in degrees, minutes and seconds).";

namespace {

// "2,3,4" as column numbers; false for anything else (a number below 1, an empty part, more
// than kMaxLineNumbers).
bool parseColumns(const std::string& text, std::vector<size_t>* columns) {
    columns->clear();
    size_t at = 0;
    for (;;) {
        size_t end = at;
        size_t value = 0;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9' && value < 100000) {
            value = value * 10 + static_cast<size_t>(text[end] - '0');
            ++end;
        }
        if (end == at || value == 0 || columns->size() == kMaxLineNumbers) return false;
        columns->push_back(value);
        if (end == text.size()) return true;
        if (text[end] != ',') return false;
        at = end + 1;
    }
}

// "auto", or a number of threads from 0 (0 and "auto": one per core) to kMaxThreads; false
// for anything else.
bool parseThreads(const std::string& text, int* threads) {
    if (text == "auto") {
        *threads = 0;
        return true;
    }
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > kMaxThreads) return false;
    *threads = value;
    return true;
}

}  // namespace

void addDataDirectoryOption(CLI::App* command, std::vector<std::string>* directories) {
    command
        ->add_option("--data-dir", *directories,
                     "folder to look in first for the grid and data files the CSIB names "
                     "(repeatable); then the CSIB's own folder, the component's data "
                     "directory and the current directory")
        ->check(CLI::ExistingDirectory)
        ->expected(1)
        ->allow_extra_args(false)
        ->take_all();
}

void addPointOptions(CLI::App* command, PointCommandOptions* options, unsigned sets) {
    StreamOptions* stream = &options->stream;
    if ((sets & kCsibOptions) != 0) {
        command->add_option("--csib", options->csibPath,
                            "CSIB file of the coordinate system (default: the built-in system)");
        addDataDirectoryOption(command, &options->dataDirectories);
    }
    command->add_flag("--degrees", options->degrees,
                      "decimal angles in degrees, in and out (default radians)");
    command->add_flag("--dms", stream->output.dms,
                      "angles out in degrees, minutes and seconds: 52d30'15.50000\"N");
    command->add_option("--precision", stream->output.precision,
                        "decimals of every output value (default: the shortest exact text)")
        ->check(CLI::Range(0, kMaxPrecision));
    command->add_option("--angle-precision", stream->output.anglePrecision,
                        "decimals of angles (of the seconds with --dms, default 5)")
        ->check(CLI::Range(0, 9));
    command->add_flag_function(
        "--en",
        [stream](int64_t) {
            stream->input.eastingFirst = true;
            stream->output.eastingFirst = true;
        },
        "longitude before latitude and easting before northing, in and out");
    command
        ->add_option_function<std::string>(
            "--columns",
            [stream](const std::string& text) {
                parseColumns(text, &stream->input.columns);
            },
            "the coordinate fields by number, in the order the values are read (with --en, "
            "longitude or easting first): 2,3,4")
        ->check(CLI::Validator(
            [](std::string& text) {
                std::vector<size_t> columns;
                return parseColumns(text, &columns)
                           ? std::string()
                           : "columns are numbers from 1 separated by commas, at most " +
                                 std::to_string(kMaxLineNumbers);
            },
            "N,N,...", "columns"));
    command->add_option("--skip-lines", stream->input.skipLines,
                        "copy this many leading lines through unread (headers)");
    command
        ->add_option_function<std::string>(
            "--delimiter",
            [stream](const std::string& text) {
                const char delimiter = text == "tab" ? '\t' : text[0];
                stream->input.delimiter = delimiter;
                stream->output.separator = delimiter;
            },
            "fields separated by this character only (\"tab\" for a tab); \"quoted\" fields "
            "may hold it")
        ->check(CLI::Validator(
            [](std::string& text) {
                return text == "tab" || (text.size() == 1 && text != "\"" && text != "#")
                           ? std::string()
                           : "a delimiter is one character (or \"tab\"), not a quote or '#'";
            },
            "CHAR", "delimiter"));
    if ((sets & kFormatOptions) != 0) {
        command
            ->add_option_function<std::string>(
                "--format",
                [stream](const std::string& text) {
                    stream->output.style = text == "csv"    ? OutputStyle::kCsv
                                           : text == "json" ? OutputStyle::kJson
                                                            : OutputStyle::kText;
                },
                "text (default), csv, or json (one object per line)")
            ->check(CLI::IsMember({"text", "csv", "json"}));
        command->add_flag("--header", stream->header, "a first line naming the results");
    }
    command->add_flag("--quiet", stream->quiet,
                      "no progress line (shown on a terminal while a file is read)");
    command
        ->add_option_function<std::string>(
            "--threads",
            [stream](const std::string& text) { parseThreads(text, &stream->threads); },
            "threads converting points; 0 or auto: one per core (default: one per core, one "
            "when the input is a terminal)")
        ->check(CLI::Validator(
            [](std::string& text) {
                int threads = 0;
                return parseThreads(text, &threads)
                           ? std::string()
                           : "threads are a number from 1 to " + std::to_string(kMaxThreads) +
                                 ", or 0 or auto for one per core";
            },
            "N", "threads"));
    command->add_option("input", options->inputPath, "file of points; - or none: standard input");
}

}  // namespace vorex_tool
