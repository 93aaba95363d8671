#pragma once
// Buffered text for standard output or standard error. Messages are appended in
// the order they happen; a sink with a writer passes its text on whenever the
// buffer fills and when flushed, a sink without one keeps all of it (tests). A
// writer says whether its text got out; once one write has failed, the sink
// drops what it is given and every later flush reports the failure.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kavro {

class TextSink {
public:
    using Writer = std::function<bool(std::string_view)>;

    TextSink() = default;
    explicit TextSink(Writer writer) : writer_(std::move(writer)) {}

    void append(std::string_view text) {
        buffer_.append(text);
        if (writer_ && buffer_.size() >= kFlushThreshold) flush();
    }
    void printf(const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    // Whether everything appended so far got out (always, without a writer).
    bool flush();

    // What was appended since the last flush (all of it for a sink without writer).
    const std::string& text() const { return buffer_; }

private:
    static constexpr std::size_t kFlushThreshold = 64 * 1024;
    Writer writer_;
    std::string buffer_;
    bool failed_ = false;
};

}  // namespace kavro
