#include "data/block_rewriter.h"

#include <array>
#include <vector>

#include "omf/failure.h"

namespace kavro {

namespace {

// A block whose inner blocks are still being rewritten.
struct OpenBlock {
    std::uint32_t repeat_count;
    std::uint16_t inner_left;
    std::uint32_t inner_size;  // sum of the expanded sizes of its inner blocks so far
};

// The chain of open blocks from the outermost one down. Real modules nest a few
// levels deep, which the fixed part holds; only deeper nesting (a record has room
// for thousands of levels) spills into the heap.
class OpenBlocks {
public:
    bool empty() const { return depth_ == 0; }
    OpenBlock& top() { return depth_ <= kInline ? inline_[depth_ - 1] : spill_.back(); }
    void push(const OpenBlock& block) {
        if (depth_ < kInline)
            inline_[depth_] = block;
        else
            spill_.push_back(block);
        ++depth_;
    }
    void pop() {
        if (depth_ > kInline) spill_.pop_back();
        --depth_;
    }

private:
    static constexpr std::size_t kInline = 32;
    std::array<OpenBlock, kInline> inline_{};
    std::vector<OpenBlock> spill_;
    std::size_t depth_ = 0;
};

// Writes one leaf block: 4-byte repeat count 1, block count 0, then its content.
// Its own repeat count goes into an enclosing block head, which an outermost leaf
// always gets (the target reader takes a leaf only inside a block) and an inner
// leaf only when it repeats.
// Returns the content length.
std::uint8_t rewrite_leaf(OutputStream& out, RecordReader& in, std::uint32_t repeat_count,
                          bool outermost) {
    const std::uint8_t content_length = in.u8();
    const std::uint8_t* content = in.bytes(content_length);
    // The longest leaf written: an enclosing head (6 bytes), the leaf head (7 bytes)
    // and 255 content bytes, all reserved at once.
    FieldWriter leaf = out.reserve<6 + 7 + 255>();
    if (outermost || repeat_count != 1) {
        leaf.u32(repeat_count);
        leaf.u16(1);
    }
    leaf.u32(1);
    leaf.u16(0);
    leaf.u8(content_length);
    leaf.bytes(content, content_length);
    out.commit(leaf);
    return content_length;
}

}  // namespace

IteratedData rewrite_iterated_data(OutputStream& out, RecordReader& blocks,
                                   unsigned repeat_count_width) {
    IteratedData result;
    if (blocks.at_end()) fail_invalid_input();
    OpenBlocks open;
    do {
        // The block head: repeat count and block count, checked as one field.
        const std::uint8_t* head = blocks.bytes(repeat_count_width + 2);
        const std::uint32_t repeat_count = load_offset(head, repeat_count_width);
        const std::uint16_t block_count = load_u16(head + repeat_count_width);
        if (block_count != 0) {
            FieldWriter head_out = out.reserve<6>();
            head_out.u32(repeat_count);
            head_out.u16(block_count);
            out.commit(head_out);
            open.push(OpenBlock{repeat_count, block_count, 0});
            continue;
        }
        std::uint32_t repetition_size = rewrite_leaf(out, blocks, repeat_count, open.empty());
        std::uint32_t size = repeat_count * repetition_size;
        // Close every block whose last inner block this was.
        while (!open.empty()) {
            OpenBlock& parent = open.top();
            parent.inner_size += size;
            if (--parent.inner_left != 0) break;
            repetition_size = parent.inner_size;
            size = parent.repeat_count * parent.inner_size;
            open.pop();
        }
        if (open.empty()) {
            if (result.outermost_blocks == 0) result.first_repetition_size = repetition_size;
            ++result.outermost_blocks;
            result.expanded_size += size;
        }
    } while (!open.empty() || !blocks.at_end());
    return result;
}

}  // namespace kavro
