#if !defined(_WIN32)
#include <csetjmp>
#include <csignal>
#include <cstddef>

#include "names/guarded_call.h"
#include "omf/failure.h"

namespace kavro {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kFaultSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

// The handler runs on its own stack, so that a plug-in that overflows the
// thread's stack is caught as well. Allocated once, with the program; its pages
// are touched only when a fault is handled.
constexpr std::size_t kAlternateStackSize = 64 * 1024;
alignas(16) unsigned char alternate_stack[kAlternateStackSize];

sigjmp_buf plugin_fault;

extern "C" void on_plugin_fault(int) { siglongjmp(plugin_fault, 1); }

// The process's own handlers and signal stack (a sanitizer's, a debugger's) are
// put back after every call, whether it returned or faulted.
struct SavedSignalState {
    struct sigaction actions[kFaultSignalCount];
    stack_t stack;
    bool stack_replaced;  // false when the signal stack could not be changed
};

void install_fault_handlers(SavedSignalState& saved) {
    stack_t ours{};
    ours.ss_sp = alternate_stack;
    ours.ss_size = kAlternateStackSize;
    ours.ss_flags = 0;
    saved.stack_replaced = sigaltstack(&ours, &saved.stack) == 0;

    struct sigaction action{};
    action.sa_handler = on_plugin_fault;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER leaves the fault signal unblocked in the handler, so that
    // jumping out of it needs no saved signal mask (and no system call to save
    // one on every call).
    action.sa_flags = SA_ONSTACK | SA_NODEFER;
    for (std::size_t i = 0; i < kFaultSignalCount; ++i)
        sigaction(kFaultSignals[i], &action, &saved.actions[i]);
}

void restore_signal_state(const SavedSignalState& saved) {
    for (std::size_t i = 0; i < kFaultSignalCount; ++i)
        sigaction(kFaultSignals[i], &saved.actions[i], nullptr);
    if (saved.stack_replaced) sigaltstack(&saved.stack, nullptr);
}

}  // namespace

std::uint32_t call_plugin_guarded(UndecorateNameFunction function, const unsigned char* input_name,
                                  unsigned char* output_name, std::uint32_t keep_leading,
                                  std::uint32_t keep_end) {
    SavedSignalState saved;
    install_fault_handlers(saved);
    if (sigsetjmp(plugin_fault, 0) != 0) {
        // Back from the handler, on the thread's own stack again.
        restore_signal_state(saved);
        fail_invalid_input();
    }
    const std::uint32_t result = function(input_name, output_name, keep_leading, keep_end);
    restore_signal_state(saved);
    return result;
}

}  // namespace kavro
#endif
