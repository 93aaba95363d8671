#if !defined(_WIN32)
#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstdlib>

#include "names/guarded_call.h"
#include "bytes/failure.h"

namespace kavro {

namespace {

// The faults, and SIGABRT for a plug-in that calls abort().
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kFaultSignalCount = sizeof kFaultSignals / sizeof kFaultSignals[0];

// The handler runs on its own stack, so that a plug-in that overflows the
// thread's stack is caught as well. Allocated once, with the program; its pages
// are touched only when a fault is handled.
constexpr std::size_t kAlternateStackSize = 64 * 1024;
alignas(16) unsigned char alternate_stack[kAlternateStackSize];

sigjmp_buf plugin_fault;
volatile std::sig_atomic_t plugin_call_active = 0;

extern "C" void on_plugin_fault(int) { siglongjmp(plugin_fault, 1); }

// A plug-in that calls exit() would end the run with whatever status it gives,
// 0 included, before the output is written. Exit handlers run in the order
// opposite to their registration: this one, registered at the first plug-in call,
// once the library is loaded, runs before those of the program's and the
// library's static objects, and goes back to the call as from a fault.
extern "C" void on_exit_during_plugin_call() {
    if (plugin_call_active != 0) siglongjmp(plugin_fault, 1);
}

// The process's own handlers and signal stack (a sanitizer's, a debugger's) are
// put back after every call, whether it returned or faulted.
struct SavedSignalState {
    struct sigaction actions[kFaultSignalCount];
    stack_t stack;
    bool stack_replaced;  // false when the signal stack could not be changed
};

void install_fault_handlers(SavedSignalState& saved) {
    static const bool exit_guarded = std::atexit(on_exit_during_plugin_call) == 0;
    (void)exit_guarded;

    stack_t ours{};
    ours.ss_sp = alternate_stack;
    ours.ss_size = kAlternateStackSize;
    ours.ss_flags = 0;
    saved.stack_replaced = sigaltstack(&ours, &saved.stack) == 0;

    struct sigaction action{};
    action.sa_handler = on_plugin_fault;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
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
    // The signal mask is saved too: the way back leaves the handler's mask (the
    // fault signal blocked), and abort() may have blocked more.
    if (sigsetjmp(plugin_fault, 1) != 0) {
        // Back from the handler, on the thread's own stack again.
        plugin_call_active = 0;
        restore_signal_state(saved);
        fail_invalid_input();
    }
    plugin_call_active = 1;
    const std::uint32_t result = function(input_name, output_name, keep_leading, keep_end);
    plugin_call_active = 0;
    restore_signal_state(saved);
    return result;
}

}  // namespace kavro
#endif
