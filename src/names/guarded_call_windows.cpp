#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <csetjmp>

#include "names/guarded_call.h"
#include "omf/failure.h"

// A fault inside the plug-in is taken by a vectored exception handler, which is
// asked before any handler of the plug-in's own frames, and only while a plug-in
// call is under way. The thread then goes back to the point just before the call
// and the call fails with the invalid-input failure.
//
// On x64 the handler resumes the thread in the context captured before the call,
// as if the capture had returned a second time. Nothing is unwound, so this works
// also when the fault is a stack overflow, where too little stack is left to walk
// the plug-in's frames. On 32-bit x86 the capture describes the caller's frame
// instead, and the frame-based exception handlers of the plug-in are chained on
// the stack, so there longjmp takes the thread back and unhooks that chain.

namespace kavro {

namespace {

struct GuardedCall {
#if defined(_WIN64)
    CONTEXT resume;
#else
    std::jmp_buf resume;
#endif
    volatile LONG active = 0;   // a plug-in call is under way
    volatile LONG faulted = 0;  // it ended in a fault
};

GuardedCall guarded_call;

bool is_fault(DWORD code) {
    switch (code) {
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
    if (guarded_call.active == 0 || !is_fault(exception->ExceptionRecord->ExceptionCode))
        return EXCEPTION_CONTINUE_SEARCH;
    guarded_call.active = 0;
    guarded_call.faulted = 1;
#if defined(_WIN64)
    *exception->ContextRecord = guarded_call.resume;
    return EXCEPTION_CONTINUE_EXECUTION;
#else
    std::longjmp(guarded_call.resume, 1);
#endif
}

class FaultHandler {
public:
    FaultHandler() : handle_(::AddVectoredExceptionHandler(1, take_plugin_fault)) {}
    FaultHandler(const FaultHandler&) = delete;
    FaultHandler& operator=(const FaultHandler&) = delete;
    ~FaultHandler() {
        if (handle_ != nullptr) ::RemoveVectoredExceptionHandler(handle_);
    }

private:
    void* handle_;
};

}  // namespace

std::uint32_t call_plugin_guarded(UndecorateNameFunction function, const unsigned char* input_name,
                                  unsigned char* output_name, std::uint32_t keep_leading,
                                  std::uint32_t keep_end) {
    const FaultHandler handler;
    guarded_call.faulted = 0;
#if defined(_WIN64)
    ::RtlCaptureContext(&guarded_call.resume);
#else
    setjmp(guarded_call.resume);
#endif
    // After a fault the thread arrives here a second time; only the guard's own
    // state is looked at then.
    if (guarded_call.faulted != 0) {
        guarded_call.faulted = 0;
        fail_invalid_input();
    }
    guarded_call.active = 1;
    const std::uint32_t result = function(input_name, output_name, keep_leading, keep_end);
    guarded_call.active = 0;
    return result;
}

}  // namespace kavro
#endif
