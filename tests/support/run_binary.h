#pragma once
// Runs the kavro executable as a user would, for the tests of file handling, and
// other programs the tests need (a Pascal compiler).
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavro::test {

struct BinaryRun {
    int status = -1;  // exit status, or -1 when the process did not exit normally
    int signal = 0;   // the signal that ended the process, 0 when it exited (POSIX)
    std::string standard_output;  // empty unless captured
    std::string standard_error;
};

// Where the program's standard output or standard error goes.
enum class Stream {
    Captured,    // a file, read back into the BinaryRun
    Closed,      // nothing: the program starts without that stream
    Full,        // a device that takes no byte for want of space (POSIX: /dev/full)
    BrokenPipe,  // a pipe whose reader has gone
};

struct RunSetup {
    long file_size_limit = -1;  // RLIMIT_FSIZE in bytes for the child; -1: none (POSIX)
    Stream standard_output = Stream::Captured;
    Stream standard_error = Stream::Captured;
    // Written to the program's standard input through a pipe, which is then
    // closed (POSIX); without it, the program inherits the tests' own.
    std::optional<std::string> standard_input;
};

BinaryRun run_kavro(const std::vector<std::string>& arguments, const std::string& folder,
                    const RunSetup& setup = {});

// Another program, at the path `program`, run the same way.
BinaryRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, const RunSetup& setup = {});

#if !defined(_WIN32)
// A run of the executable held inside the test plug-in (tests/names), at the
// external name "hold", so that a test can act on it while it runs: change its
// input, send it a signal. The constructor returns once the run has got there, or
// has ended without getting there.
class HeldRun {
public:
    HeldRun(const std::vector<std::string>& arguments, const std::string& folder);
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;
    ~HeldRun();  // lets an unfinished run go on, and waits for it

    bool holding() const { return holding_; }
    void send(int signal) const;
    // Lets the run go on and waits for its end.
    BinaryRun finish();

private:
    struct Process;
    std::unique_ptr<Process> process_;
    int release_ = -1;  // closing it lets the run go on
    bool holding_ = false;
    bool finished_ = false;
};
#endif

}  // namespace kavro::test
