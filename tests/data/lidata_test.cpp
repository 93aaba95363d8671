#include <gtest/gtest.h>

#include "data/data_records.h"
#include "bytes/failure.h"
#include "support/direct_run.h"

namespace kavro::test {
namespace {

TEST(Lidata, SixteenBitLeafIsEnclosedWithFourByteCounts) {
    DirectRun run(module({lidata16(1, 0, leaf16(3, {0xAB, 0xCD}))}));
    ASSERT_EQ(run.run(), "");
    // Length 0x15 is 1 index byte, 4 offset bytes, 6 for the enclosing head (count 3, one inner
    // block), 6 for the leaf head (count 1, no inner blocks), 1 content length, 2 content bytes
    // and the checksum.
    const Bytes expected = {0xA3, 0x15, 0x00, 0x01, 0, 0, 0,    0,    0x03, 0,    0,    0,
                            0x01, 0x00, 0x01, 0,    0, 0, 0x00, 0x00, 0x02, 0xAB, 0xCD, 0x00};
    EXPECT_EQ(run.body(), recs({expected}));
    EXPECT_EQ(run.state().segments.data_size[1], 6u);
    EXPECT_TRUE(run.state().last_data->extendable);
    // This is the size of all three repetitions together, not the 2 bytes of one.
    EXPECT_EQ(run.state().last_data->iterated_size, 6u);
}

TEST(Lidata, BlocksAreRewrittenWithEveryLeafAtRepeatCountOne) {
    struct Case {
        const char* what;
        Bytes input;   // 16-bit blocks
        Bytes output;  // 32-bit blocks as written
        // Bytes the blocks unfold to. Each run starts at offset 0 of an empty segment, so this is
        // also the data size afterwards.
        std::uint32_t expanded;
    };
    // A block expands to its repeat count times the sum of its inner blocks. The second case gives
    // 2 * (1 * 1 + 4 * 1) = 10. The fourth gives 1 * (2 * 1 + 2) = 4, and only if the reader
    // returns to the outer block once the nested one is complete.
    const Case cases[] = {
        {"outermost leaf of repeat count 1 is still enclosed", leaf16(1, {7}),
         cat({nest32(1, 1), leaf32(1, {7})}), 1},
        {"inner leaves enclosed only when they repeat",
         cat({nest16(2, 2), leaf16(1, {0x58}), leaf16(4, {0x59})}),
         cat({nest32(2, 2), leaf32(1, {0x58}), nest32(4, 1), leaf32(1, {0x59})}), 10},
        {"three levels", cat({nest16(3, 1), nest16(2, 2), leaf16(1, {1, 2}), leaf16(5, {3})}),
         cat({nest32(3, 1), nest32(2, 2), leaf32(1, {1, 2}), nest32(5, 1), leaf32(1, {3})}),
         3 * 2 * (2 + 5)},
        {"inner block after a nested one",
         cat({nest16(1, 2), nest16(2, 1), leaf16(1, {1}), leaf16(1, {2, 3})}),
         cat({nest32(1, 2), nest32(2, 1), leaf32(1, {1}), leaf32(1, {2, 3})}), 4},
        {"empty leaf", leaf16(9, {}), cat({nest32(9, 1), leaf32(1, {})}), 0},
    };
    for (const Case& c : cases) {
        DirectRun run(module({lidata16(1, 0, c.input)}));
        ASSERT_EQ(run.run(), "") << c.what;
        EXPECT_EQ(run.body(), recs({lidata32(1, 0, c.output)})) << c.what;
        EXPECT_EQ(run.state().segments.data_size[1], c.expanded) << c.what;
    }
}

TEST(Lidata, ExpandedSizeWrapsModulo2To32) {
    // 0x10000 × 0x10000 × 1 byte is 2^32: the segment's data size wraps to where it was.
    DirectRun run(module({lidata32(1, 0, cat({nest32(0x10000, 1), leaf32(0x10000, {1})}))}));
    // The overflow is not a failure; the record is converted like any other.
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.state().segments.data_size[1], 0u);
}

TEST(Lidata, EveryOutermostBlockIsRewritten) {
    DirectRun run(module({lidata32(1, 0, cat({leaf32(2, {1}), leaf32(3, {2, 3})}))}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(),
              recs({lidata32(
                  1, 0, cat({nest32(2, 1), leaf32(1, {1}), nest32(3, 1), leaf32(1, {2, 3})}))}));
    // The blocks add up: 2 * 1 + 3 * 2 = 8.
    EXPECT_EQ(run.state().segments.data_size[1], 8u);
    // A multi-block record sizes no repeat extension, not even with a first count of 0.
    EXPECT_FALSE(run.state().last_data->extendable);

    // The first block now contributes 0 * 1 bytes, leaving the 3 * 2 = 6 of the second.
    DirectRun zero(module({lidata32(1, 0, cat({leaf32(0, {1}), leaf32(3, {2, 3})}))}));
    ASSERT_EQ(zero.run(), "");
    EXPECT_EQ(zero.state().segments.data_size[1], 6u);
    EXPECT_FALSE(zero.state().last_data->extendable);
}

TEST(Lidata, RecordAtAnOffsetBeyondTheDataIsPrecededByAGapFill) {
    // The data ends at 2 and the record starts at 0x10, so 0x0E bytes are filled. The two
    // repetitions of one byte then bring the data size to 0x12.
    DirectRun run(module({ledata16(2, 0, {1, 2}), lidata16(2, 0x10, leaf16(2, {5}))}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({ledata32(2, 0, {1, 2}), gap_fill(2, 2, 0x0E),
                                lidata32(2, 0x10, cat({nest32(2, 1), leaf32(1, {5})}))}));
    EXPECT_EQ(run.state().segments.data_size[2], 0x12u);
    const LastDataRecord& last = run.state().last_data.value();
    EXPECT_EQ(run.output()[last.record_start], 0xA3);
    // The gap fill has type 0xA3 too, so the type alone does not show which record is described.
    // The first repeat count does: it is 2 here, but 0x0E in the fill.
    EXPECT_EQ(run.output_at(last.data_start, 4), u32(2));
    // The checksum, then MODEND.
    EXPECT_EQ(run.output()[last.data_start + last.data_length + 1], 0x8A);
}

TEST(Lidata, RecordFollowedByA32BitFixuppIsCopiedAsItCame) {
    struct Case {
        const char* what;
        Bytes lidata;
        std::uint32_t data_size;  // of segment 1 afterwards
    };
    // The checksums 0xE7 and 0x01 and the two-byte index would all change in a conversion, so they
    // prove the copy. The data size still moves by the expanded bytes: 0x10 + 3 * 2 = 0x16, 0x10 +
    // 0 = 0x10 and 0x10 + 2 * 1 = 0x12.
    const Case cases[] = {
        {"16-bit record with its own checksum",
         record(0xA2, cat({index(1), u16(0x10), leaf16(3, {1, 2})}), 0xE7), 0x16},
        {"32-bit record with first repeat count 0", lidata32(1, 0x10, leaf32(0, {1, 2})), 0x10},
        {"two-byte form of a small segment index",
         record(0xA3, cat({Bytes{0x80, 0x01}, u32(0x10), leaf32(2, {1})}), 0x01), 0x12},
    };
    for (const Case& c : cases) {
        DirectRun run(module({ledata16(1, 0, {1}), c.lidata, fixupp32()}));
        ASSERT_EQ(run.run(), "") << c.what;
        EXPECT_EQ(run.body(),
                  recs({ledata32(1, 0, {1}), gap_fill(1, 1, 0x0F), c.lidata, fixupp32()}))
            << c.what;
        EXPECT_EQ(run.state().segments.data_size[1], c.data_size) << c.what;
        // The fixups address the copy's blocks from their first byte on.
        const LastDataRecord& last = run.state().last_data.value();
        // 23 is the size of the gap fill with a one-byte segment index, which is written before a
        // copied record as well.
        const std::size_t copy = first_record_start() + ledata32(1, 0, {1}).size() + 23;
        // Byte 3 is the first index byte; the value 0x80 occurs only in the case with the two-byte
        // form.
        const std::size_t header = c.lidata[3] == 0x80 ? 2 : 1;
        EXPECT_EQ(last.record_start, copy) << c.what;
        EXPECT_EQ(last.data_start, copy + 3 + header + (c.lidata[0] == 0xA2 ? 2 : 4)) << c.what;
        // The described data ends just before the checksum, the last byte of the copy.
        EXPECT_EQ(last.data_start + last.data_length, copy + c.lidata.size() - 1) << c.what;
    }
}

TEST(Lidata, OnlyA32BitFixuppRightAfterCausesTheCopy) {
    // The choice depends on the type of the very next record. A 16-bit FIXUPP does not count, nor
    // does a 32-bit one that comes after another data record.
    const Bytes lidata = lidata16(1, 0, leaf16(3, {1}));
    const Bytes converted = lidata32(1, 0, cat({nest32(3, 1), leaf32(1, {1})}));
    const Bytes fixupp16 = record(0x9C, {});
    EXPECT_EQ(body_of(convert(module({lidata, fixupp16}))), recs({converted, fixupp16}));
    EXPECT_EQ(body_of(convert(module({lidata, ledata16(1, 3, {2}), fixupp32()}))),
              recs({converted, ledata32(1, 3, {2}), fixupp32()}));
    // The last record of the input has nothing after it.
    const Bytes last_record = lidata;
    // Built without module(), which would add a MODEND. The look at the following record has to
    // stop at the end of the input and fall back to the normal conversion.
    EXPECT_EQ(records_of(convert(cat({record(0x80, name("t.c")), last_record})).output).back(),
              rec(converted));
}

TEST(Lidata, SegmentIndexOf256OrMoreIsCopiedUnchanged) {
    // The checksum 0x42 shows the copy is exact, and offset 0x40 gets no gap fill although it lies
    // beyond the data.
    const Bytes copied = record(0xA2, cat({index(0x100), u16(0x40), leaf16(3, {1})}), 0x42);
    // The first record is a single outermost leaf and so extendable, which makes a leftover flag
    // visible after the copy.
    DirectRun run(module({lidata32(1, 0, leaf32(4, {1})), copied}));
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({lidata32(1, 0, cat({nest32(4, 1), leaf32(1, {1})})), copied}));
    const LastDataRecord& last = run.state().last_data.value();
    EXPECT_FALSE(last.extendable);  // nothing of the record before it stays
    // Type and length take 3 bytes, the index 2 and the 16-bit offset 2.
    EXPECT_EQ(last.data_start, last.record_start + 3 + 2 + 2);
}

TEST(Lidata, PlacedCommunalDataGoesToItsBaseOffsetPlusBytesPlaced) {
    DirectRun run(module(
        {lidata16(pseudo(2), 4, leaf16(3, {1, 2})), lidata32(pseudo(2), 10, leaf32(0, {1}))}));
    run.place(2, 5, 0x100);
    ASSERT_EQ(run.run(), "");
    // Offsets in the communal are added to its base: the fill covers 0x100 to 0x103, the data goes
    // to 0x104, and its 3 * 2 bytes raise the bytes placed from 4 to 10. The second record lands
    // at 0x100 + 10 = 0x10A and, with a repeat count of 0, adds nothing.
    EXPECT_EQ(run.body(), recs({gap_fill(5, 0x100, 4),
                                lidata32(5, 0x104, cat({nest32(3, 1), leaf32(1, {1, 2})})),
                                lidata32(5, 0x10A, cat({nest32(0, 1), leaf32(1, {1})}))}));
    EXPECT_EQ(run.state().placements.entries[2].bytes_placed, 10u);
    EXPECT_EQ(run.state().segments.data_size[5], 0u);
    // The same single leaf with count 0 is extendable in a real segment, but not in a placed
    // communal.
    EXPECT_FALSE(run.state().last_data->extendable);
}

TEST(Lidata, PlacedCommunalRecordBeforeAFixuppCarriesTheRealSegmentAndOffset) {
    // The input's blocks and type, the resolved segment index and the offset the
    // converted record had, checksum 0.
    const Bytes blocks16 = leaf16(2, {7, 8});
    // Offsets 0, 3 and 7 adjoin: 3 bytes of LEDATA, then 2 * 2 iterated bytes, then one more, 8 in
    // all. No gap fill is therefore expected. The input checksum 0x99 is not kept, because index
    // and offset change.
    DirectRun run(module({ledata16(pseudo(2), 0, {1, 2, 3}),
                          record(0xA2, cat({index(pseudo(2)), u16(3), blocks16}), 0x99), fixupp32(),
                          lidata32(pseudo(2), 7, leaf32(1, {9})), fixupp32()}));
    // Segment 0x85 needs a two-byte index, so the copied blocks start at a different distance from
    // the record start than with a small index.
    run.place(2, 0x85, 0x200);
    ASSERT_EQ(run.run(), "");
    EXPECT_EQ(run.body(), recs({ledata32(0x85, 0x200, {1, 2, 3}), lidata16(0x85, 0x203, blocks16),
                                fixupp32(), lidata32(0x85, 0x207, leaf32(1, {9})), fixupp32()}));
    EXPECT_EQ(run.state().placements.entries[2].bytes_placed, 8u);
    // The fixups address the copy's blocks, from its first repeat count on.
    const LastDataRecord& last = run.state().last_data.value();
    EXPECT_EQ(run.output_at(last.data_start, 4), u32(1));
}

TEST(Lidata, PlacedCommunalOffsetBeyond16BitsCannotBeCopiedAsA16BitRecord) {
    DirectRun run(module({lidata16(pseudo(2), 0, leaf16(1, {1})), fixupp32()}));
    // The copy keeps type 0xA2 and its 2-byte offset field, which ends at 0xFFFF. Base 0x10000
    // plus offset 0 is one too many, so the conversion fails rather than truncate the offset.
    run.place(2, 1, 0x10000);
    EXPECT_EQ(run.run(), kInvalidInputMessage);
}

TEST(Lidata, IteratedDataGoingBackIsInvalid) {
    // Four bytes are present and the iterated data starts at 2. The communal below is checked the
    // same way against its own bytes placed: 2 present, start at 1.
    DirectRun real(module({ledata16(1, 0, {1, 2, 3, 4}), lidata16(1, 2, leaf16(1, {9}))}));
    EXPECT_EQ(real.run(), kInvalidInputMessage);
    DirectRun placed(
        module({ledata16(pseudo(1), 0, {1, 2}), lidata16(pseudo(1), 1, leaf16(1, {9}))}));
    placed.place(1, 1, 0);
    EXPECT_EQ(placed.run(), kInvalidInputMessage);
}

TEST(Lidata, MalformedBlocksAreInvalid) {
    // Blocks must fill the data part exactly and leave the checksum byte out. In the case with
    // length 9, the index (1), offset (2) and leaf (6) use up all 9 bytes, where a valid record
    // would declare 10.
    const Bytes cases[] = {
        lidata16(1, 0, {}),                                           // no block at all
        lidata16(1, 0, u16(3)),                                       // no block count
        lidata16(1, 0, cat({u16(1), u16(0)})),                        // no content length
        lidata16(1, 0, cat({u16(1), u16(0), byte(3), Bytes{1, 2}})),  // content runs past
        lidata16(1, 0, cat({nest16(1, 2), leaf16(1, {1})})),          // second inner block missing
        lidata32(1, 0, cat({u16(1), u16(0)})),                        // 32-bit count cut short
        lidata32(1, 0, cat({leaf32(1, {1}), byte(0)})),               // trailing bytes are no block
        cat({byte(0xA2), u16(9), index(1), u16(0), leaf16(1, {1})}),  // leaf ends on the checksum
        record(0xA2, cat({index(1), byte(0)})),                       // half an offset
    };
    for (const Bytes& bad : cases)
        EXPECT_TRUE(is_invalid_input_failure(convert(module({bad}))))
            << testing::PrintToString(bad);
}

TEST(Lidata, DeepNestingNeedsNoStackAndStaysInsideTheRecord) {
    // Blocks of one inner block each, as deep as a record's bytes allow.
    const auto nested = [](int depth) {
        // Each level is a 4-byte head with repeat count 1, so depth grows without changing the
        // expanded size.
        Bytes blocks;
        for (int i = 0; i < depth; ++i) {
            const Bytes level = nest16(1, 1);
            blocks.insert(blocks.end(), level.begin(), level.end());
        }
        return blocks;
    };
    // 10,000 levels take 40,000 bytes in the input and 60,000 in the output, which still fits the
    // 16-bit record length.
    DirectRun fits(module({lidata16(1, 0, cat({nested(10000), leaf16(2, {5})}))}));
    ASSERT_EQ(fits.run(), "");
    // Every level repeats once, so only the leaf's 2 * 1 bytes remain.
    EXPECT_EQ(fits.state().segments.data_size[1], 2u);
    // 16,000 levels read fine, but their 6-byte output heads outgrow one record.
    EXPECT_TRUE(is_invalid_input_failure(
        convert(module({lidata16(1, 0, cat({nested(16000), leaf16(2, {5})}))}))));
    // Cut short deep down: every open block still waits for its inner block.
    EXPECT_TRUE(is_invalid_input_failure(convert(module({lidata16(1, 0, nested(16000))}))));
}

}  // namespace
}  // namespace kavro::test
