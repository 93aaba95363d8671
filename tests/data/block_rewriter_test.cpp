#include "data/block_rewriter.h"

#include <gtest/gtest.h>

#include "data/data_records.h"
#include "bytes/failure.h"

namespace kavro::test {
namespace {

struct Rewritten {
    Bytes output;
    IteratedData data;
};

Rewritten rewrite(const Bytes& blocks, unsigned width) {
    OutputStream out(16);
    RecordReader in(blocks.data(), 0, blocks.size());
    Rewritten result;
    result.data = rewrite_iterated_data(out, in, width);
    EXPECT_TRUE(in.at_end());
    result.output.assign(out.data(), out.data() + out.cursor());
    return result;
}

// Called on its own, as the COMDAT conversion does for iterated COMDAT data.
TEST(BlockRewriter, ReportsSizesAndBlocksOfTheWholeData) {
    struct Case {
        const char* what;
        Bytes input;
        unsigned width;
        Bytes output;
        IteratedData expected;
    };
    const Case cases[] = {
        {"one leaf", leaf32(3, {1, 2}), 4, cat({nest32(3, 1), leaf32(1, {1, 2})}), {6, 1, 2}},
        {"nested, 16-bit counts",
         cat({nest16(2, 2), leaf16(1, {1}), leaf16(4, {2})}),
         2,
         cat({nest32(2, 2), leaf32(1, {1}), nest32(4, 1), leaf32(1, {2})}),
         {10, 1, 5}},
        {"first count 0 keeps its repetition size",
         cat({nest32(0, 1), leaf32(3, {1, 2})}),
         4,
         cat({nest32(0, 1), nest32(3, 1), leaf32(1, {1, 2})}),
         {0, 1, 6}},
        {"three outermost blocks",
         cat({leaf16(1, {1}), nest16(2, 1), leaf16(1, {2}), leaf16(5, {})}),
         2,
         cat({nest32(1, 1), leaf32(1, {1}), nest32(2, 1), leaf32(1, {2}), nest32(5, 1),
              leaf32(1, {})}),
         {3, 3, 1}},
    };
    for (const Case& c : cases) {
        const Rewritten r = rewrite(c.input, c.width);
        EXPECT_EQ(r.output, c.output) << c.what;
        EXPECT_EQ(r.data.expanded_size, c.expected.expanded_size) << c.what;
        EXPECT_EQ(r.data.outermost_blocks, c.expected.outermost_blocks) << c.what;
        EXPECT_EQ(r.data.first_repetition_size, c.expected.first_repetition_size) << c.what;
    }
}

// Contents of every length around the short and the longest leaf, one after the
// other and last in the data, each in its own buffer so that a read past the end
// of the data is seen (under the address sanitizer).
TEST(BlockRewriter, LeavesOfEveryLengthKeepTheirContents) {
    for (const std::size_t length : {0u, 1u, 63u, 64u, 65u, 200u, 255u}) {
        Bytes content(length);
        for (std::size_t i = 0; i < length; ++i) content[i] = static_cast<std::uint8_t>(i + 1);
        for (const std::size_t after : {0u, 1u, 70u}) {
            const Bytes following(after, 0x5A);
            const Bytes input = cat({nest16(2, 2), leaf16(1, content), leaf16(3, following)});
            const Bytes expected =
                cat({nest32(2, 2), leaf32(1, content), nest32(3, 1), leaf32(1, following)});
            EXPECT_EQ(rewrite(input, 2).output, expected) << length << " then " << after;
        }
    }
}

TEST(BlockRewriter, NeverReadsPastTheEndItWasGiven) {
    // The bytes after the end belong to someone else: a block needing them is invalid.
    const Bytes blocks = cat({nest16(1, 2), leaf16(1, {1}), leaf16(1, {2})});
    for (std::size_t end = 0; end < blocks.size(); ++end) {
        OutputStream out(16);
        RecordReader in(blocks.data(), 0, end);
        EXPECT_THROW(rewrite_iterated_data(out, in, 2), Failure) << "end " << end;
    }
}

}  // namespace
}  // namespace kavro::test
