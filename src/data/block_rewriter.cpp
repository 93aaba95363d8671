#include "data/block_rewriter.h"

namespace kavro {

IteratedData rewrite_iterated_data(OutputStream& out, RecordReader& blocks, unsigned) {
    // Placeholder until the block rewriter lands: copies the blocks as they are.
    const std::size_t count = blocks.remaining();
    out.bytes(blocks.bytes(count), count);
    return IteratedData{static_cast<std::uint32_t>(count), 1};
}

}  // namespace kavro
