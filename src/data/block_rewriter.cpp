#include "data/block_rewriter.h"

#include <array>
#include <vector>

#include "bytes/failure.h"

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
// leaf only when it repeats. Returns the content length.
//
// Leaves come with and without an enclosing head, and with contents of every
// length, in no order that a branch predictor could learn: both heads are stored
// unconditionally (the leaf head over the enclosing one when there is none), and a
// short content is copied with one copy of fixed size, longer than it, when the
// record has that many bytes left to read.
std::uint8_t rewrite_leaf(OutputStream& out, RecordReader& in, std::uint32_t repeat_count,
                          bool outermost) {
    constexpr std::size_t kHeads = 6 + 7;
    constexpr std::size_t kShortContent = 64;
    const std::uint8_t content_length = in.u8();
    const bool copy_short = content_length <= kShortContent && in.remaining() >= kShortContent;
    const std::uint8_t* content = in.bytes(content_length);

    std::uint8_t* at = out.room(kHeads + 255 + kShortContent);
    const std::size_t enclosing = 6 * static_cast<std::size_t>(outermost | (repeat_count != 1));
    store_u32(at, repeat_count);
    store_u16(at + 4, 1);
    std::uint8_t* leaf = at + enclosing;
    store_u32(leaf, 1);
    store_u16(leaf + 4, 0);
    leaf[6] = content_length;
    if (copy_short)
        std::memcpy(leaf + 7, content, kShortContent);
    else
        std::memcpy(leaf + 7, content, content_length);
    out.advance(enclosing + 7 + content_length);
    return content_length;
}

}  // namespace

IteratedData rewrite_iterated_data(OutputStream& out, RecordReader& input_blocks,
                                   unsigned repeat_count_width) {
    IteratedData result;
    // Read through a copy of its own, which the writes into the output cannot alias.
    RecordReader blocks = input_blocks;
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
    input_blocks = blocks;
    return result;
}

}  // namespace kavro
