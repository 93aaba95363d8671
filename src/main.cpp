// kavro: converts one 32-bit OMF object module into OMF that the Delphi linker takes.
#include <algorithm>
#include <cerrno>
#include <csignal>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif
#include <string>
#include <vector>

#include "conversion/text_sink.h"
#include "front/run.h"

namespace {

#if defined(_WIN32)
bool write_to(int fd, std::string_view text) {
    while (!text.empty()) {
        const auto request = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1u << 30));
        const int written = ::_write(fd, text.data(), request);
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}
#else
bool write_to(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A stream left non-blocking by whoever started the run: wait for room.
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        if (written <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Standard output or error that the run was started without stays closed to
// writing: it gets a descriptor open only for reading, on which every write fails
// as on a closed one. Otherwise the next file opened would take its number, and
// the declarations or messages would be written into it (the output's temporary
// file, say).
void hold_closed_standard_streams() {
    for (const int fd : {1, 2}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int placeholder = ::open("/dev/null", O_RDONLY);
        if (placeholder < 0 || placeholder == fd) continue;
        ::dup2(placeholder, fd);
        ::close(placeholder);
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // Messages and declarations are written byte for byte, as on every other
    // platform: no "\r" is added before each "\n".
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
#else
    hold_closed_standard_streams();
    // A reader that goes away (a pipe into head) must fail the write, which is
    // reported, not end the run before the output is written.
    std::signal(SIGPIPE, SIG_IGN);
#endif
#if defined(SIGXFSZ)
    // A file-size limit must fail the write, which is reported, not kill the run.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    kavro::TextSink standard_output([](std::string_view text) { return write_to(1, text); });
    kavro::TextSink standard_error([](std::string_view text) { return write_to(2, text); });
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = kavro::run_program(arguments, standard_output, standard_error);
    // Only what a failed run printed is left; the status already tells of it.
    standard_output.flush();
    standard_error.flush();
    return status;
}
