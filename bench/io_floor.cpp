// What a conversion that only copies costs on this machine, by the way it reads
// and writes: each mode reads the module, copies it record by record into one
// output buffer (as a run that converts nothing would), and writes that buffer to
// the output file in one piece. bench/run.sh --floor times the modes against cp,
// so that the benchmark's figures can be read against what the file system allows.
//
//   io_floor MODE INPUT OUTPUT
//   read     read() into a heap buffer; heap output buffer
//   mmap     input mapped (private, writable); heap output buffer
//   huge     input mapped; output buffer on transparent huge pages
//   direct   input mapped and written straight from the mapping (no output
//            buffer: the floor of any program that writes with write())
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;

[[noreturn]] void die(const char* what) {
    std::perror(what);
    std::exit(1);
}

void write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) die("write");
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Copies whole records as the record loop does for records it does not convert.
void copy_records(const std::uint8_t* input, std::size_t size, std::uint8_t* output) {
    std::size_t at = 0;
    while (size - at >= 3) {
        const std::size_t total = 3 + (input[at + 1] | (std::size_t{input[at + 2]} << 8));
        if (size - at < total) break;
        std::memcpy(output + at, input + at, total);
        at += total;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: io_floor read|mmap|huge|direct INPUT OUTPUT\n");
        return 2;
    }
    const std::string_view mode = argv[1];
    const int in = ::open(argv[2], O_RDONLY);
    struct stat status {};
    if (in < 0 || ::fstat(in, &status) != 0) die("input");
    const auto size = static_cast<std::size_t>(status.st_size);

    std::uint8_t* input = nullptr;
    if (mode == "read") {
        input = new std::uint8_t[size];
        for (std::size_t done = 0; done < size;) {
            const ssize_t got = ::read(in, input + done, size - done);
            if (got <= 0) die("read");
            done += static_cast<std::size_t>(got);
        }
    } else {
        void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, in, 0);
        if (mapped == MAP_FAILED) die("mmap");
        input = static_cast<std::uint8_t*>(mapped);
    }

    const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) die("output");
    if (mode == "direct") {
        write_all(out, input, size);
        return ::close(out) == 0 ? 0 : 1;
    }

    const std::size_t capacity = size + 65536;
    std::uint8_t* output = nullptr;
    if (mode == "huge") {
        const std::size_t rounded = (capacity + kHugePage - 1) & ~(kHugePage - 1);
        output = static_cast<std::uint8_t*>(std::aligned_alloc(kHugePage, rounded));
        if (output == nullptr) die("aligned_alloc");
        ::madvise(output, rounded, MADV_HUGEPAGE);
    } else {
        output = new std::uint8_t[capacity];
    }
    copy_records(input, size, output);
    write_all(out, output, size);
    return ::close(out) == 0 ? 0 : 1;
}
