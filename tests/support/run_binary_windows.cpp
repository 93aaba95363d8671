#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>

#include "support/files.h"
#include "support/run_binary.h"

namespace kavro::test {

namespace {

// The program's standard output or standard error: a new file in the system's
// temporary folder that the child inherits.
HANDLE capture_file(std::string& path) {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    if (::GetTempPathA(sizeof folder, folder) == 0 || ::GetTempFileNameA(folder, "kav", 0, name) == 0)
        return INVALID_HANDLE_VALUE;
    path = name;
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherited,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A command line that the C runtime splits back into `arguments`: each one
// quoted, with backslashes before a quote doubled and the quote escaped.
std::string command_line_of(const std::string& program, const std::vector<std::string>& arguments) {
    std::string line = "\"" + program + "\"";
    for (const std::string& argument : arguments) {
        line += " \"";
        std::size_t backslashes = 0;
        for (const char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

// What the program's standard output or error becomes; INVALID_HANDLE_VALUE for
// none. `path` receives the name of a capture file.
HANDLE open_stream(Stream stream, std::string& path) {
    switch (stream) {
        case Stream::Captured: return capture_file(path);
        case Stream::BrokenPipe: {
            HANDLE read_end = INVALID_HANDLE_VALUE;
            HANDLE write_end = INVALID_HANDLE_VALUE;
            SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            if (!::CreatePipe(&read_end, &write_end, &inherited, 0)) return INVALID_HANDLE_VALUE;
            ::CloseHandle(read_end);
            return write_end;
        }
        case Stream::Closed:
        case Stream::Full:  // Windows has no such device
            return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

// Windows has no limit on the size of the files a process writes and no device
// that is always full: `file_size_limit` is not applied, Stream::Full is taken as
// Stream::Closed, and the tests that need them do not run here; neither does the
// standard input.
BinaryRun run_kavro(const std::vector<std::string>& arguments, const std::string& folder,
                    const RunSetup& setup) {
    // Resolved once, against the folder the tests started in.
    static const std::string program = std::filesystem::absolute(KAVRO_BINARY).string();
    return run_program(program, arguments, folder, setup);
}

BinaryRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, const RunSetup& setup) {
    std::string out_path;
    std::string err_path;
    const HANDLE out = open_stream(setup.standard_output, out_path);
    const HANDLE err = open_stream(setup.standard_error, err_path);
    BinaryRun run;
    const bool out_ready = out != INVALID_HANDLE_VALUE || setup.standard_output != Stream::Captured;
    const bool err_ready = err != INVALID_HANDLE_VALUE || setup.standard_error != Stream::Captured;
    if (out_ready && err_ready) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = INVALID_HANDLE_VALUE;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        std::string line = command_line_of(program, arguments);
        if (::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             folder.c_str(), &startup, &process)) {
            ::WaitForSingleObject(process.hProcess, INFINITE);
            DWORD code = 0;
            // A process ended by an unhandled exception exits with its code
            // (0xC0000005 and the like): that is no normal exit.
            if (::GetExitCodeProcess(process.hProcess, &code) && code < 0xC0000000u)
                run.status = static_cast<int>(code);
            ::CloseHandle(process.hThread);
            ::CloseHandle(process.hProcess);
        }
    }
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
    if (!out_path.empty()) run.standard_output = read_text_file(out_path);
    if (!err_path.empty()) run.standard_error = read_text_file(err_path);
    if (!out_path.empty()) ::DeleteFileA(out_path.c_str());
    if (!err_path.empty()) ::DeleteFileA(err_path.c_str());
    return run;
}

}  // namespace kavro::test
#endif
