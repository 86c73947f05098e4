// Running the built vorex program in end-to-end tests: its standard input, output and error
// go through files in a scratch directory; and reading what it wrote.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/temp_directory.h"

namespace vorex_test {

struct ProgramRun {
    int exitCode;
    std::string out;
    std::string err;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

inline std::vector<double> numbers(const std::string& line) {
    std::vector<double> result;
    std::stringstream in(line);
    double value;
    while (in >> value) result.push_back(value);
    return result;
}

// Runs the program at path with args (already quoted where needed) and input as its
// standard input.
inline ProgramRun runProgram(const TempDirectory& dir, const std::string& path,
                             const std::string& args, const std::string& input = "") {
    const std::string in = dir.write("stdin.txt", input);
    const std::string command = "'" + path + "' " + args + " < '" + in + "' > '" +
                                dir.file("stdout.txt") + "' 2> '" + dir.file("stderr.txt") + "'";
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(dir.file("stdout.txt")),
            readFile(dir.file("stderr.txt"))};
}

}  // namespace vorex_test
