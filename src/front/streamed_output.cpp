#include "front/streamed_output.h"

#if !defined(_WIN32)
#include <signal.h>
#endif

#include <system_error>
#include <utility>

namespace kavro {

namespace {

// The writer takes no asynchronous signals: they reach the main thread as in a
// run without it.
template <typename Work>
std::thread start_quiet_thread(Work&& work) {
#if defined(_WIN32)
    return std::thread(std::forward<Work>(work));
#else
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    std::thread thread(std::forward<Work>(work));
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
#endif
}

}  // namespace

StreamedOutput::StreamedOutput(std::string name) : name_(std::move(name)) {}

StreamedOutput::~StreamedOutput() {
    if (writer_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_one();
        writer_.join();
    }
    // An uncommitted temporary file removes itself.
    file_.reset();
}

void StreamedOutput::take(std::size_t position, const std::uint8_t* data, std::size_t count) {
    if (!streaming_) return;
    {
        const std::lock_guard lock(mutex_);
        pieces_.push_back(Piece{position, data, count});
    }
    if (writer_.joinable()) {
        work_.notify_one();
        return;
    }
    try {
        writer_ = start_quiet_thread([this] { write_pieces(); });
    } catch (const std::system_error&) {
        // No thread to be had: the output is written at the end, in one piece.
        streaming_ = false;
        pieces_.clear();
    }
}

void StreamedOutput::settle() noexcept {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return pieces_.empty() && !writing_; });
}

void StreamedOutput::write_pieces() {
    std::unique_ptr<TemporaryOutput> file = create_temporary_output(name_);
    std::unique_lock lock(mutex_);
    failed_ = file == nullptr;
    file_ = std::move(file);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !pieces_.empty(); });
        if (pieces_.empty()) return;  // stopping, with nothing left
        const Piece piece = pieces_.front();
        pieces_.pop_front();
        if (!failed_) {
            writing_ = true;
            lock.unlock();
            const bool written = file_->write_at(piece.position, piece.data, piece.count);
            lock.lock();
            writing_ = false;
            failed_ = !written;
        }
        if (pieces_.empty()) settled_.notify_all();
    }
}

void StreamedOutput::finish(OutputStream& output) {
    // A module that never filled a piece is written in one, without a thread.
    if (writer_.joinable()) {
        output.hand_over_rest();
        settle();
        bool failed;
        {
            const std::lock_guard lock(mutex_);
            failed = failed_;
        }
        if (!failed && file_->commit(output.cursor())) return;
        file_.reset();
    }
    write_output_file(name_, output.data(), output.cursor());
}

}  // namespace kavro
