#include "conversion/text_sink.h"

namespace kavro {

bool TextSink::flush() {
    if (!writer_) return true;
    if (!failed_ && !buffer_.empty()) failed_ = !writer_(buffer_);
    buffer_.clear();
    return !failed_;
}

}  // namespace kavro
