#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/files.h"
#include "support/run_binary.h"

namespace kavro::test {

BinaryRun run_kavro(const std::vector<std::string>& arguments, const std::string& folder,
                    RunLimits limits) {
    return run_program(KAVRO_BINARY, arguments, folder, limits);
}

BinaryRun run_program(const std::string& program_path, const std::vector<std::string>& arguments,
                      const std::string& folder, RunLimits limits) {
    // Captured outside `folder`, which a test may have made read-only.
    std::string out_path = "/tmp/kavro-stdout-XXXXXX";
    std::string err_path = "/tmp/kavro-stderr-XXXXXX";
    const int out = ::mkstemp(out_path.data());
    const int err = ::mkstemp(err_path.data());
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) std::_Exit(126);
        if (out < 0 || err < 0) std::_Exit(126);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (limits.file_size_limit >= 0) {
            const rlimit limit{static_cast<rlim_t>(limits.file_size_limit),
                               static_cast<rlim_t>(limits.file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv;
        std::string program = program_path;
        argv.push_back(program.data());
        std::vector<std::string> copies = arguments;
        for (std::string& argument : copies) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        std::_Exit(127);
    }
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    BinaryRun run;
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.standard_output = read_text_file(out_path);
    run.standard_error = read_text_file(err_path);
    ::unlink(out_path.c_str());
    ::unlink(err_path.c_str());
    return run;
}

}  // namespace kavro::test
#endif
