// An undecorator plug-in that misbehaves on purpose, chosen by the name it gets:
// "segv" writes through a null pointer, "stack" recurses until the stack runs
// out, "fpe" divides by zero, "ill" executes an illegal instruction, "bus"
// raises a bus error, "abort" calls abort(), "exit" calls exit(0). "hold" (POSIX)
// tells the test that the run has got there and waits until the test lets it go,
// through the two pipes that KAVRO_TEST_HOLD names ("<write end> <read end>").
// Any other name is copied unchanged.
#include <kavro/undecorate_name.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

int* volatile nowhere = nullptr;
volatile int numerator = 7;
volatile int zero = 0;
volatile unsigned depth_limit = 0;  // 0: no limit

unsigned recurse(volatile unsigned char* caller_frame, unsigned depth) {
    volatile unsigned char frame[512];
    if (depth_limit != 0 && depth >= depth_limit) return 0;
    frame[0] = caller_frame[0];
    // Using the frame after the call keeps the recursion from becoming a loop.
    return recurse(frame, depth + 1) + frame[1];
}

bool is(const unsigned char* name, const char* text) {
    const std::size_t length = std::strlen(text);
    return name[0] == length && std::memcmp(name + 1, text, length) == 0;
}

#if !defined(_WIN32)
void hold() {
    const char* pipes = std::getenv("KAVRO_TEST_HOLD");
    int held = -1;
    int release = -1;
    if (pipes == nullptr || std::sscanf(pipes, "%d %d", &held, &release) != 2) return;
    const char reached = 'h';
    if (::write(held, &reached, 1) != 1) return;
    char ignored = 0;
    // Let go when the test writes a byte or closes its end.
    while (::read(release, &ignored, 1) < 0 && errno == EINTR) {
    }
}
#endif

}  // namespace

extern "C" KAVRO_UNDECORATOR_EXPORT uint32_t KAVRO_UNDECORATOR_CALL UndecorateName(
    const unsigned char* input_name, unsigned char* output_name, uint32_t, uint32_t) {
    if (is(input_name, "segv")) *nowhere = 1;
    if (is(input_name, "stack")) {
        volatile unsigned char start[1] = {0};
        return recurse(start, 0);
    }
#if defined(__x86_64__) || defined(__i386__)
    if (is(input_name, "fpe")) return static_cast<uint32_t>(numerator / zero);
    if (is(input_name, "ill")) __builtin_trap();
#else
    if (is(input_name, "fpe")) std::raise(SIGFPE);
    if (is(input_name, "ill")) std::raise(SIGILL);
#endif
#if defined(SIGBUS)  // Windows has none
    if (is(input_name, "bus")) std::raise(SIGBUS);
#endif
    if (is(input_name, "abort")) std::abort();
    if (is(input_name, "exit")) std::exit(0);
#if !defined(_WIN32)
    if (is(input_name, "hold")) hold();
#endif
    std::memcpy(output_name, input_name, std::size_t{input_name[0]} + 1);
    return 0;
}
