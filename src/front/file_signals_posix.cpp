#if !defined(_WIN32)
#include "front/file_signals_posix.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace kavro {

namespace {

// Everything a handler reads is set before the handler can run, or is a lock-free
// atomic; the handlers call only async-signal-safe functions.

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

// A list that the handler walks: entries are linked in and out only while the
// ending signals are held back, on the thread that takes them.
struct GuardedTemporary {
    std::atomic<GuardedTemporary*> next{nullptr};
    GuardedTemporary* previous = nullptr;  // the handler never reads it
    // Made before the entry is linked in, as long as the template: a set keeps
    // one entry for every module until the end of the run.
    std::unique_ptr<char[]> name;
};

namespace {

std::atomic<GuardedTemporary*> temporaries{nullptr};

extern "C" void on_ending_signal(int number) {
    for (GuardedTemporary* entry = temporaries.load(); entry != nullptr; entry = entry->next.load())
        ::unlink(entry->name.get());
    // The process then ends as the signal would have ended it without this
    // handler: the default action, once the handler returns and unblocks it.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    ::sigaction(number, &default_action, nullptr);
    ::raise(number);
}

// Installed with the first temporary file. A signal that the process ignores (a
// run started with nohup, or in the background of a shell without job control)
// stays ignored, and a handler that someone else installed stays in place.
void install_ending_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    for (const int number : kEndingSignals) sigaddset(&action.sa_mask, number);
    for (const int number : kEndingSignals) {
        struct sigaction current {};
        if (::sigaction(number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
            current.sa_handler == SIG_DFL)
            ::sigaction(number, &action, nullptr);
    }
}

// Holds the ending signals back while the temporary file and the record of its
// name change together.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int number : kEndingSignals) sigaddset(&held, number);
        ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
    ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

// The watched input mapping, and whether a page past its end was read.
std::atomic<std::uintptr_t> mapped_start{0};
std::atomic<std::size_t> mapped_length{0};
std::atomic<bool> cut_short{false};
std::size_t page_size = 4096;
struct sigaction bus_action_before;

extern "C" void on_bus_error(int number, siginfo_t* info, void*) {
    const std::uintptr_t start = mapped_start.load();
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const bool fault = info->si_code > 0;  // raised by the system, not sent
    if (fault && start != 0 && address - start < mapped_length.load()) {
        // The file ends before this page now: zero pages take the place of the
        // rest of the mapping, and the read that faulted runs again on them.
        const std::uintptr_t page = address & ~(std::uintptr_t{page_size} - 1);
        const std::size_t rest = start + mapped_length.load() - page;
        if (::mmap(reinterpret_cast<void*>(page), rest, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            cut_short.store(true);
            return;
        }
    }
    // Any other bus error is left to what the process did before: a fault runs its
    // instruction again and faults again there; a sent signal is raised again.
    ::sigaction(number, &bus_action_before, nullptr);
    if (!fault) ::raise(number);
}

}  // namespace

int create_guarded_temporary(const std::string& name_template, std::string& name,
                             GuardedTemporary*& guard) {
    if (name_template.size() >= PATH_MAX) return -1;
    auto entry = std::make_unique<GuardedTemporary>();
    entry->name = std::make_unique<char[]>(name_template.size() + 1);
    install_ending_handlers();
    std::memcpy(entry->name.get(), name_template.c_str(), name_template.size() + 1);
    int fd = -1;
    {
        const EndingSignalsHeld held;
        fd = ::mkstemp(entry->name.get());
        if (fd >= 0) {
            GuardedTemporary* const first = temporaries.load();
            entry->next.store(first);
            if (first != nullptr) first->previous = entry.get();
            temporaries.store(entry.get());
        }
    }
    if (fd < 0) return -1;
    name = entry->name.get();
    guard = entry.release();
    return fd;
}

bool end_guarded_temporary(GuardedTemporary* guard, const char* target) {
    if (guard == nullptr) return false;
    bool renamed = false;
    {
        const EndingSignalsHeld held;
        renamed = target != nullptr && ::rename(guard->name.get(), target) == 0;
        if (!renamed) ::unlink(guard->name.get());
        GuardedTemporary* const next = guard->next.load();
        if (next != nullptr) next->previous = guard->previous;
        (guard->previous != nullptr ? guard->previous->next : temporaries).store(next);
    }
    delete guard;
    return renamed;
}

void watch_mapped_input(const std::uint8_t* start, std::size_t length) {
    if (mapped_start.load() != 0) return;  // one input at a time
    static bool installed = false;
    if (!installed) {
        installed = true;
        page_size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        ::sigaction(SIGBUS, &action, &bus_action_before);
    }
    mapped_length.store(length);
    mapped_start.store(reinterpret_cast<std::uintptr_t>(start));
}

void stop_watching_mapped_input(const std::uint8_t* start) {
    if (mapped_start.load() == reinterpret_cast<std::uintptr_t>(start)) mapped_start.store(0);
}

bool watched_input_cut_short() { return cut_short.load(); }

}  // namespace kavro
#endif
