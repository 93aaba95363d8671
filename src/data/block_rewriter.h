#pragma once
// Rewrites iterated data blocks (LIDATA, iterated COMDAT data) into the 32-bit
// form: 4-byte repeat counts, and every leaf with repeat count 1, its repetition
// carried by an enclosing block.
#include <cstddef>
#include <cstdint>

#include "omf/output_stream.h"
#include "omf/record.h"

namespace kavro {

struct IteratedData {
    std::uint32_t expanded_size = 0;  // data bytes the blocks stand for, wrapping mod 2^32
    std::size_t outermost_blocks = 0;
    // Data bytes of one repetition of the first outermost block (its content length
    // for a leaf, else the sum of its inner blocks): what a first repeat count of 0
    // still describes.
    std::uint32_t first_repetition_size = 0;
};

// Rewrites every outermost block from the reader's position up to its end, in
// order, at the output cursor. `repeat_count_width` is 2 or 4. A block running
// past the reader's end, and iterated data without any block, are invalid input.
// Nesting costs no stack: it is bounded only by the bytes of the record.
IteratedData rewrite_iterated_data(OutputStream& out, RecordReader& blocks,
                                   unsigned repeat_count_width);

}  // namespace kavro
