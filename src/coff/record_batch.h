#pragma once
// Entries of name-list and definition records written into as few records as
// fit, as OMF compilers write them: a record holds entries of one kind (its type
// and the head its entries share), and a new one begins before an entry that would
// take it past 1,024 bytes.
#include <cstddef>
#include <cstdint>

#include "omf/output_stream.h"

namespace kavro::coff {

class RecordBatch {
public:
    explicit RecordBatch(OutputStream& out) : out_(out) {}

    // Makes room for an entry of `size` bytes in a record of `type` whose entries
    // share `head` (a segment index, say). Returns true when it began a new record,
    // whose head fields the caller then writes before the entry.
    bool entry(std::uint8_t type, std::uint32_t head, std::size_t size) {
        if (open_ && type == type_ && head == head_ && out_.cursor() - start_ + size <= kLimit)
            return false;
        finish();
        length_field_ = out_.begin_record(type);
        start_ = out_.cursor();
        type_ = type;
        head_ = head;
        open_ = true;
        return true;
    }

    // Closes the record being filled, if any.
    void finish() {
        if (open_) out_.close_record(length_field_);
        open_ = false;
    }

private:
    static constexpr std::size_t kLimit = 1024;

    OutputStream& out_;
    bool open_ = false;
    std::uint8_t type_ = 0;
    std::uint32_t head_ = 0;
    std::size_t length_field_ = 0;
    std::size_t start_ = 0;
};

}  // namespace kavro::coff
