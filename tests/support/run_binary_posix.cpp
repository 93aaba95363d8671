#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "support/files.h"
#include "support/run_binary.h"

extern char** environ;

namespace kavro::test {

namespace {

// What the child's standard output or error becomes: a descriptor to put there,
// or -1 for none. A captured stream is a file outside the folder the program
// runs in, which a test may have made read-only.
int open_stream(Stream stream, std::string& capture_path) {
    switch (stream) {
        case Stream::Captured: {
            capture_path = "/tmp/kavro-stream-XXXXXX";
            const int fd = ::mkostemp(capture_path.data(), O_CLOEXEC);
            if (fd < 0) capture_path.clear();
            return fd;
        }
        case Stream::Closed: return -1;
        case Stream::Full: return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        case Stream::BrokenPipe: {
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
            ::close(ends[0]);
            return ends[1];
        }
    }
    return -1;
}

// A started child: what the parent needs to feed it and collect its end. Every
// descriptor the parent holds is close-on-exec, so the child gets only its own.
struct Child {
    pid_t pid = -1;
    std::string out_path;
    std::string err_path;
    int input = -1;  // the parent's end of the child's standard input
};

Child start(const std::string& program_path, const std::vector<std::string>& arguments,
            const std::string& folder, const RunSetup& setup,
            const std::vector<std::string>& extra_environment, const std::vector<int>& inherited) {
    // Everything the child needs is made before the fork: the tests may run
    // threads, and the child calls nothing but system calls before exec.
    std::string program = program_path;
    std::vector<std::string> argument_copies = arguments;
    std::vector<char*> argv{program.data()};
    for (std::string& argument : argument_copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment_copies = extra_environment;
    std::vector<char*> envp;
    for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
    for (std::string& entry : environment_copies) envp.push_back(entry.data());
    envp.push_back(nullptr);

    Child child;
    const int out = open_stream(setup.standard_output, child.out_path);
    const int err = open_stream(setup.standard_error, child.err_path);
    const bool streams_ready = (out >= 0 || setup.standard_output == Stream::Closed) &&
                               (err >= 0 || setup.standard_error == Stream::Closed);
    int input[2] = {-1, -1};
    if (setup.standard_input && ::pipe2(input, O_CLOEXEC) != 0) input[0] = input[1] = -1;
    const bool input_ready = !setup.standard_input || input[0] >= 0;

    child.pid = ::fork();
    if (child.pid == 0) {
        if (!streams_ready || !input_ready || ::chdir(folder.c_str()) != 0) std::_Exit(126);
        if (input[0] >= 0) ::dup2(input[0], 0);
        if (out >= 0) ::dup2(out, 1); else ::close(1);
        if (err >= 0) ::dup2(err, 2); else ::close(2);
        for (const int fd : inherited) ::fcntl(fd, F_SETFD, 0);
        if (setup.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(setup.file_size_limit),
                               static_cast<rlim_t>(setup.file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        ::execve(program.c_str(), argv.data(), envp.data());
        std::_Exit(127);
    }
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    if (input[0] >= 0) ::close(input[0]);
    child.input = input[1];
    return child;
}

// Writes the standard input, if any, and waits for the end of the run.
BinaryRun finish_child(Child& child, const std::optional<std::string>& standard_input) {
    if (child.input >= 0) {
        // A child that ends without reading it all must not end the tests too.
        std::signal(SIGPIPE, SIG_IGN);
        std::string_view rest = standard_input ? *standard_input : std::string_view();
        while (!rest.empty()) {
            const ssize_t written = ::write(child.input, rest.data(), rest.size());
            if (written <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        ::close(child.input);
        child.input = -1;
    }
    BinaryRun run;
    int status = 0;
    if (child.pid > 0 && ::waitpid(child.pid, &status, 0) == child.pid) {
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    }
    for (std::string* path : {&child.out_path, &child.err_path}) {
        if (path->empty()) continue;
        (path == &child.out_path ? run.standard_output : run.standard_error) = read_text_file(*path);
        ::unlink(path->c_str());
    }
    return run;
}

}  // namespace

BinaryRun run_kavro(const std::vector<std::string>& arguments, const std::string& folder,
                    const RunSetup& setup) {
    return run_program(KAVRO_BINARY, arguments, folder, setup);
}

BinaryRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, const RunSetup& setup) {
    Child child = start(program, arguments, folder, setup, {}, {});
    return finish_child(child, setup.standard_input);
}

struct HeldRun::Process {
    Child child;
};

HeldRun::HeldRun(const std::vector<std::string>& arguments, const std::string& folder)
    : process_(std::make_unique<Process>()) {
    // The plug-in writes a byte to `held` when it gets there, then waits on `release`.
    int held[2] = {-1, -1};
    int release[2] = {-1, -1};
    if (::pipe2(held, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
    const std::string pipes =
        "KAVRO_TEST_HOLD=" + std::to_string(held[1]) + " " + std::to_string(release[0]);
    process_->child = start(KAVRO_BINARY, arguments, folder, {}, {pipes}, {held[1], release[0]});
    ::close(held[1]);
    ::close(release[0]);
    release_ = release[1];
    char reached = 0;
    holding_ = ::read(held[0], &reached, 1) == 1;
    ::close(held[0]);
}

HeldRun::~HeldRun() {
    if (!finished_) finish();
}

void HeldRun::send(int signal) const {
    if (process_->child.pid > 0) ::kill(process_->child.pid, signal);
}

BinaryRun HeldRun::finish() {
    finished_ = true;
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    return finish_child(process_->child, std::nullopt);
}

}  // namespace kavro::test
#endif
