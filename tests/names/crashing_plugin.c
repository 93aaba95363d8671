/*
 * An undecorator plug-in that faults on purpose, chosen by the name it gets:
 * "segv" writes through a null pointer, "stack" recurses until the stack runs
 * out, "fpe" divides by zero, "ill" executes an illegal instruction, "bus"
 * raises a bus error. Any other name is copied unchanged.
 */
#include <signal.h>
#include <string.h>

#include <kavro/undecorate_name.h>

static int* volatile nowhere = 0;
static volatile int numerator = 7;
static volatile int zero = 0;
static volatile unsigned depth_limit = 0; /* 0: no limit */

static unsigned recurse(volatile unsigned char* caller_frame, unsigned depth) {
    volatile unsigned char frame[512];
    if (depth_limit != 0 && depth >= depth_limit) return 0;
    frame[0] = caller_frame[0];
    /* Using the frame after the call keeps it from becoming a loop. */
    return recurse(frame, depth + 1) + frame[1];
}

static int is(const unsigned char* name, const char* text) {
    size_t length = strlen(text);
    return name[0] == length && memcmp(name + 1, text, length) == 0;
}

KAVRO_UNDECORATOR_EXPORT uint32_t KAVRO_UNDECORATOR_CALL UndecorateName(
    const unsigned char* input_name, unsigned char* output_name, uint32_t keep_leading,
    uint32_t keep_end) {
    (void)keep_leading;
    (void)keep_end;
    if (is(input_name, "segv")) *nowhere = 1;
    if (is(input_name, "stack")) {
        volatile unsigned char start[1] = {0};
        return recurse(start, 0);
    }
#if defined(__x86_64__) || defined(__i386__)
    if (is(input_name, "fpe")) return (uint32_t)(numerator / zero);
    if (is(input_name, "ill")) __builtin_trap();
#else
    if (is(input_name, "fpe")) raise(SIGFPE);
    if (is(input_name, "ill")) raise(SIGILL);
#endif
    if (is(input_name, "bus")) raise(SIGBUS);
    memcpy(output_name, input_name, (size_t)input_name[0] + 1);
    return 0;
}
