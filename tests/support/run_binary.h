#pragma once
// Runs the kavro executable as a user would, for the tests of file handling, and
// other programs the tests need (a Pascal compiler).
#include <string>
#include <vector>

namespace kavro::test {

struct BinaryRun {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    std::string standard_output;
    std::string standard_error;
};

struct RunLimits {
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes for the child; -1: none
};

BinaryRun run_kavro(const std::vector<std::string>& arguments, const std::string& folder,
                    RunLimits limits = {});

// `program` is a path to the executable; it runs in `folder`.
BinaryRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, RunLimits limits = {});

}  // namespace kavro::test
