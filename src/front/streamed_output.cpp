#include "front/streamed_output.h"

#if !defined(_WIN32)
#include <signal.h>
#endif

#include <system_error>
#include <utility>

#include "bytes/failure.h"

namespace kavro {

namespace {

#if !defined(_WIN32)
// The writer takes no asynchronous signals: they reach the main thread as in a
// run without it, and the handler that removes the temporary file runs there.
template <typename Work>
std::thread start_quiet_thread(Work&& work) {
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    struct Restore {
        sigset_t& mask;
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{previous};
    return std::thread(std::forward<Work>(work));
}
#endif

}  // namespace

StreamedOutput::StreamedOutput(std::string name) : name_(std::move(name)) {}

StreamedOutput::~StreamedOutput() {
    stop_writer();
    // An uncommitted temporary file goes with it.
    file_.reset();
}

void StreamedOutput::stop_writer() {
    if (!writer_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_one();
    writer_.join();
}

bool StreamedOutput::start() {
#if defined(_WIN32)
    // Nothing removes a temporary file there when Ctrl-C ends the run, so none is
    // kept for the whole conversion: the output is written at the end.
    return false;
#else
    // The temporary file is made here, on the thread that takes the signals which
    // remove it.
    try {
        file_ = std::make_unique<OutputFile>(name_);
        if (file_->writes_directly()) {
            file_.reset();
            return false;
        }
        writer_ = start_quiet_thread([this] { write_pieces(); });
    } catch (const Failure&) {
        file_.reset();
        return false;
    } catch (const std::system_error&) {  // no thread to be had
        file_.reset();
        return false;
    }
    return true;
#endif
}

void StreamedOutput::take(std::size_t position, const std::uint8_t* data, std::size_t count) {
    if (declined_) return;
    if (!writer_.joinable() && !start()) {
        declined_ = true;
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        pieces_.push_back(Piece{position, data, count});
    }
    work_.notify_one();
}

void StreamedOutput::settle() noexcept {
    std::unique_lock lock(mutex_);
    settled_.wait(lock, [this] { return pieces_.empty() && !writing_; });
}

void StreamedOutput::write_pieces() {
    std::unique_lock lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return stopping_ || !pieces_.empty(); });
        if (pieces_.empty()) return;  // stopping, with nothing left
        const Piece piece = pieces_.front();
        pieces_.pop_front();
        if (!failed_) {
            writing_ = true;
            lock.unlock();
            bool written = true;
            try {
                file_->write_at(piece.position, piece.data, piece.count);
            } catch (const Failure&) {
                written = false;
            }
            lock.lock();
            writing_ = false;
            failed_ = !written;
        }
        if (pieces_.empty()) settled_.notify_all();
    }
}

void StreamedOutput::finish(OutputStream& output) {
    seal(output);
    put_in_place();
}

void StreamedOutput::seal(OutputStream& output) {
    // A module that never filled a piece is written in one, without a thread.
    if (writer_.joinable()) {
        output.hand_over_rest();
        settle();
        stop_writer();
        if (!failed_) {
            try {
                file_->cut_to(output.cursor());
                file_->seal();
                return;
            } catch (const Failure&) {
                // Written once more below, where it fails as it would have.
            }
        }
        file_.reset();
    }
    file_ = std::make_unique<OutputFile>(name_);
    file_->write(output.data(), output.cursor());
    file_->seal();
}

void StreamedOutput::put_in_place() { file_->put_in_place(); }

}  // namespace kavro
