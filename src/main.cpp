// kavro: converts one 32-bit OMF object module into OMF that the Delphi linker takes.
#include <csignal>
#include <cstdio>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <string>
#include <vector>

#include "conversion/text_sink.h"
#include "front/run.h"

namespace {
void write_to(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}
}  // namespace

int main(int argc, char** argv) {
#if defined(SIGXFSZ)
    // A file-size limit must fail the write, which is reported, not kill the run.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
#if defined(_WIN32)
    // Messages and declarations are written byte for byte, as on every other
    // platform: no "\r" is added before each "\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    kavro::TextSink standard_output([](std::string_view text) { write_to(stdout, text); });
    kavro::TextSink standard_error([](std::string_view text) { write_to(stderr, text); });
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const int status = kavro::run_program(arguments, standard_output, standard_error);
    standard_output.flush();
    standard_error.flush();
    return status;
}
