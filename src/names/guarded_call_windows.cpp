#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <malloc.h>

#include <csignal>
#include <cstdlib>

#include "names/guarded_call.h"
#include "bytes/failure.h"

// A fault inside the plug-in is taken by a vectored exception handler, which is
// asked before any handler of the plug-in's own frames, and only while a plug-in
// call is under way. The thread then goes on where the call began, with its stack
// and registers as they were, and the call fails with the invalid-input failure.
// Nothing is unwound through the plug-in's frames (which may carry no unwind data
// at all), so this holds also for a stack overflow, where the stack that is left
// would not carry an unwinding.
//
// How the thread gets back differs by architecture:
// - x64: the handler resumes the thread in the context captured just before the
//   call, as if the capture had returned a second time; after a stack overflow
//   the stack gets its guard page back.
// - 32-bit x86: the capture there describes the caller's frame, not the point of
//   the call, and the frame-based handlers are chained through the thread's
//   information block, which a resumed context would leave pointing into the
//   plug-in's dead frames. So the plug-in runs on a fiber of its own; the handler
//   switches back to the caller's fiber, which restores all of that, and the
//   faulted fiber is thrown away.
//
// A plug-in that calls abort() or exit() of the C runtime this program uses (that
// of every plug-in built with the same toolchain) ends up in a SIGABRT handler or
// an exit handler of this program, which raises an exception of its own that the
// same handler takes as a fault. A plug-in with a C runtime of its own, or one
// that ends the process itself, is beyond reach.

namespace kavro {

namespace {

struct PluginCall {
    UndecorateNameFunction function = nullptr;
    const unsigned char* input_name = nullptr;
    unsigned char* output_name = nullptr;
    std::uint32_t keep_leading = 0;
    std::uint32_t keep_end = 0;
    std::uint32_t result = 0;
    volatile LONG active = 0;   // a plug-in call is under way
    volatile LONG faulted = 0;  // it ended in a fault
    volatile DWORD fault_code = 0;
#if !defined(_WIN64)
    void* caller = nullptr;  // the fiber that waits for the call
    void* plugin = nullptr;  // the fiber that runs it; made again after a fault
#endif
};

PluginCall plugin_call;
#if defined(_WIN64)
CONTEXT resume_context;  // the thread's registers just before the call
#endif

void run_plugin() {
    plugin_call.result = plugin_call.function(plugin_call.input_name, plugin_call.output_name,
                                              plugin_call.keep_leading, plugin_call.keep_end);
}

#if !defined(_WIN64)
void CALLBACK run_plugin_calls(void*) {
    for (;;) {
        run_plugin();
        ::SwitchToFiber(plugin_call.caller);
    }
}
#endif

// Raised by the SIGABRT and exit handlers while a plug-in call is under way; a
// code of the range that Windows leaves to applications.
constexpr DWORD kPluginEndedTheRun = 0xE04B5601;

extern "C" void on_abort_during_plugin_call(int) {
    if (plugin_call.active != 0) ::RaiseException(kPluginEndedTheRun, 0, 0, nullptr);
}

extern "C" void on_exit_during_plugin_call() {
    if (plugin_call.active != 0) ::RaiseException(kPluginEndedTheRun, 0, 0, nullptr);
}

bool is_fault(DWORD code) {
    switch (code) {
        case kPluginEndedTheRun:
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_STACK_OVERFLOW:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_STACK_CHECK:
        case EXCEPTION_FLT_UNDERFLOW:
            return true;
        default:
            return false;
    }
}

LONG WINAPI take_plugin_fault(EXCEPTION_POINTERS* exception) {
    if (plugin_call.active == 0 || !is_fault(exception->ExceptionRecord->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    plugin_call.active = 0;
    plugin_call.faulted = 1;
    plugin_call.fault_code = exception->ExceptionRecord->ExceptionCode;
#if defined(_WIN64)
    *exception->ContextRecord = resume_context;
    return EXCEPTION_CONTINUE_EXECUTION;
#else
    ::SwitchToFiber(plugin_call.caller);  // never comes back: the fiber is deleted
    return EXCEPTION_CONTINUE_SEARCH;
#endif
}

// The exit handler runs first among those registered before it: registered at
// the first plug-in call, once the library is loaded, it comes before the
// program's and the library's own.
class FaultHandler {
public:
    FaultHandler()
        : handle_(::AddVectoredExceptionHandler(1, take_plugin_fault)),
          abort_before_(std::signal(SIGABRT, on_abort_during_plugin_call)) {
        static const bool exit_guarded = std::atexit(on_exit_during_plugin_call) == 0;
        (void)exit_guarded;
    }
    FaultHandler(const FaultHandler&) = delete;
    FaultHandler& operator=(const FaultHandler&) = delete;
    ~FaultHandler() {
        if (abort_before_ != SIG_ERR) std::signal(SIGABRT, abort_before_);
        if (handle_ != nullptr) ::RemoveVectoredExceptionHandler(handle_);
    }

private:
    void* handle_;
    void (*abort_before_)(int);
};

}  // namespace

std::uint32_t call_plugin_guarded(UndecorateNameFunction function, const unsigned char* input_name,
                                  unsigned char* output_name, std::uint32_t keep_leading,
                                  std::uint32_t keep_end) {
#if !defined(_WIN64)
    // The thread becomes a fiber at the first plug-in call and stays one for the
    // rest of the run; the run has this one thread and makes no other fibers, so
    // every call comes from that fiber.
    if (plugin_call.caller == nullptr) {
        plugin_call.caller = ::ConvertThreadToFiber(nullptr);
        if (plugin_call.caller == nullptr) fail_invalid_input();
    }
    if (plugin_call.plugin == nullptr) {
        plugin_call.plugin = ::CreateFiber(0, run_plugin_calls, nullptr);
        if (plugin_call.plugin == nullptr) fail_invalid_input();
    }
#endif
    plugin_call.function = function;
    plugin_call.input_name = input_name;
    plugin_call.output_name = output_name;
    plugin_call.keep_leading = keep_leading;
    plugin_call.keep_end = keep_end;
    plugin_call.faulted = 0;

    const FaultHandler handler;
#if defined(_WIN64)
    ::RtlCaptureContext(&resume_context);
    // After a fault the thread arrives here a second time, with the registers of
    // the capture; only the guard's own state is looked at then.
    if (plugin_call.faulted == 0) {
        plugin_call.active = 1;
        run_plugin();
        plugin_call.active = 0;
    } else if (plugin_call.fault_code == EXCEPTION_STACK_OVERFLOW) {
        // The overflow used up the stack's guard page; without a new one a later
        // overflow would end the process unannounced.
        _resetstkoflw();
    }
#else
    plugin_call.active = 1;
    ::SwitchToFiber(plugin_call.plugin);
    plugin_call.active = 0;
    if (plugin_call.faulted != 0) {
        ::DeleteFiber(plugin_call.plugin);
        plugin_call.plugin = nullptr;
    }
#endif
    if (plugin_call.faulted != 0) {
        plugin_call.faulted = 0;
        fail_invalid_input();
    }
    return plugin_call.result;
}

}  // namespace kavro
#endif
