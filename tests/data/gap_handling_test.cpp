#include <gtest/gtest.h>

#include "data/data_records.h"
#include "data/gap_fill.h"
#include "data/ledata.h"
#include "data/lidata.h"
#include "support/direct_run.h"

namespace kavro::test {
namespace {

// The converted form of a 32-bit LIDATA holding one outermost leaf.
Bytes converted_leaf(std::uint16_t segment, std::uint32_t offset, std::uint32_t repeat,
                     const Bytes& content) {
    return lidata32(segment, offset, cat({nest32(repeat, 1), leaf32(1, content)}));
}

// Segment 3 holds 0xF0 bytes of LEDATA, then an LIDATA of 16 repetitions of one
// byte: its data size is 0x100 and the LIDATA's one repetition is 1 byte.
const Bytes kHead = ledata32(3, 0, Bytes(0xF0, 0x55));
const Bytes kSixteenOnes = lidata32(3, 0xF0, leaf32(16, {0xAA}));

TEST(RepeatExtension, GapOfWholeMultiplesOf65536IsCoveredByTheIteratedRecord) {
    const std::uint32_t offset = 0x100 + 3 * 0x10000;
    DirectRun run(module({kHead, kSixteenOnes, ledata32(3, offset, {1})}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({kHead, converted_leaf(3, 0xF0, 16 + 3 * 0x10000, {0xAA}),
                                ledata32(3, offset, {1})}));
    EXPECT_EQ(run.state().segments.data_size[3], offset + 1);
}

TEST(RepeatExtension, WhatIsLeftBelow65536RepetitionsIsFilledAfterIt) {
    const std::uint32_t extended_to = 0x100 + 3 * 0x10000;
    DirectRun run(module({kHead, kSixteenOnes, ledata32(3, extended_to + 0x245, {1})}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(),
              recs({kHead, converted_leaf(3, 0xF0, 16 + 3 * 0x10000, {0xAA}),
                    gap_fill(3, extended_to, 0x245), ledata32(3, extended_to + 0x245, {1})}));
}

TEST(RepeatExtension, CasesThatFillTheWholeGapWithAGapFillRecord) {
    struct Case {
        const char* what;
        Bytes before;  // after kHead, leaving the data size of segment 3 at 0x100
        std::uint32_t gap;
    };
    const Case cases[] = {
        {"gap of 0xFFFF repetitions", kSixteenOnes, 0xFFFF},
        {"LIDATA of another segment last", cat({kSixteenOnes, lidata32(4, 0, leaf32(16, {0xAA}))}),
         3 * 0x10000},
        {"LEDATA last", cat({lidata32(3, 0xF0, leaf32(15, {0xAA})), ledata32(3, 0xFF, {0})}),
         3 * 0x10000},
        {"two outermost blocks", lidata32(3, 0xF0, cat({leaf32(15, {0xAA}), leaf32(1, {0xBB})})),
         3 * 0x10000},
        {"LIDATA of a communal placed in segment 3 last",
         cat({kSixteenOnes, lidata32(pseudo(1), 0, leaf32(16, {0xAA}))}), 3 * 0x10000},
        {"16-bit LIDATA copied before a FIXUPP",
         cat({lidata16(3, 0xF0, leaf16(16, {0xAA})), fixupp32()}), 3 * 0x10000},
    };
    for (const Case& c : cases) {
        DirectRun run(module({kHead, c.before, ledata32(3, 0x100 + c.gap, {1})}));
        run.place(1, 3, 0x1000000);
        ASSERT_EQ(run.run(), "") << c.what;
        const std::vector<Rec> body = run.body();
        ASSERT_GE(body.size(), 2u) << c.what;
        EXPECT_EQ(body[body.size() - 2], rec(gap_fill(3, 0x100, c.gap))) << c.what;
        EXPECT_EQ(run.state().segments.data_size[3], 0x100 + c.gap + 1) << c.what;
    }
}

TEST(RepeatExtension, FirstRepeatCountOf65536OrMoreIsNotRaised) {
    // 0x10000 repetitions of one byte fill 0x10000 bytes; a gap after it is zero-filled.
    const Bytes big = lidata32(3, 0, leaf32(0x10000, {0xAA}));
    DirectRun run(module({big, ledata32(3, 0x10000 + 0x30000, {1})}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({converted_leaf(3, 0, 0x10000, {0xAA}),
                                gap_fill(3, 0x10000, 0x30000), ledata32(3, 0x40000, {1})}));
}

TEST(RepeatExtension, LargerRepetitionsGrowTheDataSizeByTheWholeGapMultiple) {
    // Two repetitions of 8 bytes: S = 8. A gap of 0x80005 bytes is Q = 0x10000
    // repetitions: the count grows by 0x10000, the data size by 0x80000 (of which the
    // record covers 0x80000 as well here), and 5 bytes are zero-filled.
    const Bytes eight = Bytes{1, 2, 3, 4, 5, 6, 7, 8};
    DirectRun run(module({lidata32(3, 0, leaf32(2, eight)), ledata32(3, 16 + 0x80005, {1})}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({converted_leaf(3, 0, 2 + 0x10000, eight),
                                gap_fill(3, 16 + 0x80000, 5), ledata32(3, 16 + 0x80005, {1})}));
}

TEST(RepeatExtension, ZeroRepeatRecordIsSizedByOneRepetition) {
    // A 32-bit LIDATA with first repeat count 0 adds nothing, but its one repetition
    // (1 byte) sizes the extension of the gap after it.
    DirectRun run(
        module({lidata32(4, 0x200, leaf32(0, {0x00})), ledata32(4, 0x200 + 0x10000 + 0x10, {1})}));
    run.state().segments.data_size[4] = 0x200;
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(),
              recs({converted_leaf(4, 0x200, 0x10000, {0x00}), gap_fill(4, 0x200 + 0x10000, 0x10),
                    ledata32(4, 0x200 + 0x10000 + 0x10, {1})}));
}

TEST(RepeatExtension, ZeroRepeatRecordAloneAddsNothing) {
    DirectRun run(module({lidata32(4, 0x200, leaf32(0, {0x00}))}));
    run.state().segments.data_size[4] = 0x200;
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({converted_leaf(4, 0x200, 0, {0x00})}));
    EXPECT_EQ(run.state().segments.data_size[4], 0x200u);
    EXPECT_TRUE(run.state().last_data->extendable);
    EXPECT_EQ(run.state().last_data->iterated_size, 1u);
}

TEST(RepeatExtension, RepetitionWithoutBytesBeforeAGapIsInvalid) {
    const Bytes cases[] = {
        // A 16-bit first repeat count of 0 is not the zero-repeat rule: iterated size 0.
        module({lidata16(1, 0, leaf16(0, {0x00})), ledata16(1, 4, {1})}),
        // Blocks that hold no content bytes.
        module({lidata32(1, 0, leaf32(5, {})), ledata16(1, 4, {1})}),
    };
    for (const Bytes& bad : cases) EXPECT_TRUE(is_invalid_input_failure(convert(bad)));
    // Without a gap after it, such a record is fine.
    EXPECT_EQ(convert(module({lidata16(1, 0, leaf16(0, {0x00})), ledata16(1, 0, {1})})).status, 0);
}

TEST(RepeatExtension, ReEmittedIteratedRecordIsExtendedInItsInputLayout) {
    // The copy keeps the input's blocks: its first repeat count is the outermost
    // leaf's own, which grows.
    const Bytes iterated = lidata32(3, 0xF0, leaf32(16, {0xAA}));
    DirectRun run(module({kHead, iterated, fixupp32(), ledata32(3, 0x100 + 0x20000, {1})}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({kHead, lidata32(3, 0xF0, leaf32(16 + 0x20000, {0xAA})), fixupp32(),
                                ledata32(3, 0x100 + 0x20000, {1})}));
}

TEST(RepeatExtension, AnotherWritersIteratedRecordIsNeverExtended) {
    // An iterated record that another converter writes after the LIDATA (COMDAT
    // data) can carry type 0xA3 and segment 3 as well; the iterated size does not
    // describe it, so the gap after it is zero-filled.
    DirectRun run(cat({kHead, kSixteenOnes, ledata32(3, 0x100 + 0x30000, {1})}));
    run.convert_next(convert_ledata);
    run.convert_next(convert_lidata);
    ConversionState& state = run.state();
    const std::size_t other = state.output.cursor();
    write_gap_fill(state.output, 3, 0x7000, 16);
    state.last_data =
        LastDataRecord::comdat_data(other, other + 8, state.output.cursor() - 1, true);
    run.convert_next(convert_ledata);

    EXPECT_EQ(run.records(),
              recs({kHead, converted_leaf(3, 0xF0, 16, {0xAA}), gap_fill(3, 0x7000, 16),
                    gap_fill(3, 0x100, 0x30000), ledata32(3, 0x100 + 0x30000, {1})}));
}

}  // namespace
}  // namespace kavro::test
