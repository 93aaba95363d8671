#pragma once
// The one failure path of a conversion run: every fault is raised as a Failure
// carrying the exact message text, caught once at the top of the run, printed,
// and turned into the exit status.
#include <new>
#include <optional>
#include <string>

namespace kavro {

inline constexpr const char kInvalidInputMessage[] =
    "KAVRO: Invalid input file, invalid record or internal limits exceeded!\n";
inline constexpr const char kCannotOpenInputMessage[] = "KAVRO: Cannot open input file!\n";
inline constexpr const char kCannotCreateOutputMessage[] = "KAVRO: Cannot create output file!\n";
inline constexpr const char kCannotWriteOutputMessage[] = "KAVRO: Cannot write output file!\n";
inline constexpr const char kCannotWriteStandardOutputMessage[] =
    "KAVRO: Cannot write standard output!\n";
// Standard error itself failed: there is nowhere to say so. No character gets
// out, so the status is 255, as for any message whose length is a multiple of 256.
inline constexpr const char kUnreportableMessage[] = "";

struct Failure {
    std::string message;
};

// Malformed input, an exceeded capacity or exhausted memory.
[[noreturn]] void fail_invalid_input();

[[noreturn]] void fail_with(std::string message);

// Exit status of a failure: the length of its message, never a multiple of 256,
// so that POSIX, which keeps only the low 8 bits, never reads it as success.
int failure_status(const std::string& message);

// The top of a run: does `work` and gives back the failure that ended it, if any.
// Exhausted memory is invalid input like any other exceeded limit.
template <typename Work>
std::optional<Failure> failure_of_run(Work&& work) {
    try {
        try {
            work();
        } catch (const std::bad_alloc&) {
            fail_invalid_input();
        }
    } catch (const Failure& failure) {
        return failure;
    }
    return std::nullopt;
}

}  // namespace kavro
