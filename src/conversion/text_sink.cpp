/*
 * Formats messages into the buffer and hands it to the writer, remembering any failure.
 */
#include "conversion/text_sink.h"

#include <cstdarg>
#include <cstdio>

namespace kavro {

void TextSink::printf(const char* format, ...) {
    char small[512];
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    // The first vsnprintf uses up `arguments`, so a second pass needs this copy.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(small, sizeof small, format, arguments);
    va_end(arguments);
    // 511 characters fit; 512 leave no byte for the terminating null.
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
        va_end(copy);
        append(std::string_view(small, static_cast<std::size_t>(length)));
        return;
    }
    if (length > 0) {
        std::string large(static_cast<std::size_t>(length) + 1, '\0');
        std::vsnprintf(large.data(), large.size(), format, copy);
        large.resize(static_cast<std::size_t>(length));
        append(large);
    }
    va_end(copy);
}

bool TextSink::flush() {
    if (!writer_) return true;
    if (!failed_ && !buffer_.empty()) failed_ = !writer_(buffer_);
    // Emptied even after a failure, which keeps the buffer from growing without end.
    buffer_.clear();
    return !failed_;
}

}  // namespace kavro
