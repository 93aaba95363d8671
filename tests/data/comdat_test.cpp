/*
 * Feeds hand-built COMDAT records, 16-bit (0xC2) and 32-bit (0xC3), to the converter and compares
 * what comes out: a PUBDEF for a first record, then the data at the current end of its segment.
 * For records on their own a PlacementRun is set up with segments, names and options; run()
 * converts the records, and output(), declared() and state() then show the records written, the
 * segment lengths and the bookkeeping. Expected offsets therefore start from the lengths given to
 * segments(), and each record's data moves the place of the next. Two tests convert a whole module
 * instead, one for the interplay with LIDATA and one for the /C+ option.
 */
#include <gtest/gtest.h>

#include "data/data_records.h"
#include "data/placement_run.h"
#include "bytes/failure.h"

namespace kavro::test {
namespace {

// Bits of the flags byte, the first byte comdat() writes. They combine with |, as kContinuation |
// kIterated does for a continuation that holds iterated data.
constexpr std::uint8_t kContinuation = 0x01;
constexpr std::uint8_t kIterated = 0x02;
constexpr std::uint8_t kLocal = 0x04;
constexpr std::uint8_t kCode32 = 0x03;  // allocation type: segment 1
constexpr std::uint8_t kData32 = 0x04;  // allocation type: segment 2

// `fields` are the type index, the public base when there is one, and the public
// name index.
Bytes comdat(std::uint8_t type, std::uint8_t flags, std::uint8_t attributes, std::uint32_t offset,
             const Bytes& fields, const Bytes& data) {
    // A 0xC2 record has a 16-bit offset field and the cast drops the upper half, so an offset
    // passed with that type must stay below 0x10000.
    const Bytes offset_field = type == 0xC2 ? u16(static_cast<std::uint16_t>(offset)) : u32(offset);
    // The byte after the attributes is the alignment, 0 in each record built here. Records with a
    // header cut short cannot be made this way; InvalidComdats builds them with record() directly.
    return record(type, cat({{flags, attributes, 0x00}, offset_field, fields, data}));
}
Bytes c3(std::uint8_t flags, std::uint8_t attributes, std::uint32_t offset, const Bytes& fields,
         const Bytes& data) {
    return comdat(0xC3, flags, attributes, offset, fields, data);
}

TEST(Comdat, RecordsOfOneComdatAreAppendedAtTheDeclaredLength) {
    PlacementRun run;
    run.segments({0x100}).lnames({"_fun"});
    const Bytes ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // run() returns the message of a failure, so an empty string means that the records were
    // accepted.
    ASSERT_EQ(run.run(cat({c3(0, kCode32, 0, {0x00, 0x01}, ten),
                           c3(kContinuation, kCode32, 16, {0x00, 0x01}, {0xA, 0xB, 0xC, 0xD}),
                           // data going back is appended all the same, with no gap
                           c3(kContinuation, kCode32, 0, {0x00, 0x01}, {0xE, 0xF})})),
              "");

    // Segment 1 already has 0x100 bytes, so offset 0 of the COMDAT lands there. Ten bytes end at
    // 0x10A; the continuation at offset 16 needs 6 bytes of fill to reach 0x110; the last record,
    // with offset 0, simply follows at 0x114.
    EXPECT_EQ(run.output(),
              recs({pubdef1(0, 1, "fun", 0x100), ledata32(1, 0x100, ten), gap_fill(1, 0x10A, 6),
                    ledata32(1, 0x110, {0xA, 0xB, 0xC, 0xD}), ledata32(1, 0x114, {0xE, 0xF})}));
    EXPECT_EQ(run.declared(1), 0x116u);
    EXPECT_EQ(run.segdef_checksum(1), 0);
    // Counted from the start of the COMDAT, not of the segment: 10 bytes, 6 of gap, 4 and 2 make
    // 22, which is 0x116 - 0x100.
    EXPECT_EQ(run.state().comdat.offset[1], 22u);

    // The last LEDATA is the last data record; nothing before its data is reachable.
    const LastDataRecord& last = run.state().last_data.value();
    const OutputStream& out = run.state().output;
    EXPECT_EQ(out.byte_at(last.record_start), 0xA1);
    // In front of the data stand the type byte and two length bytes (3), the segment index (1) and
    // the 32-bit offset (4).
    EXPECT_EQ(last.data_start, last.record_start + 3 + 1 + 4);
    EXPECT_EQ(last.data_start + last.data_length, last.data_start + 2);
    EXPECT_EQ(out.byte_at(last.data_start), 0xE);
    EXPECT_EQ(last.reachable_before, 0u);
}

// The public name must point at the data behind the gap, not at the gap. With offset 8 the fill
// covers 0x30 to 0x37, the name and the byte are at 0x38, and the segment grows to 0x39. Offset
// 0x8000 in a 16-bit record shows that the field is read as unsigned.
TEST(Comdat, FirstRecordWithAnOffsetStartsWithAGap) {
    struct Case {
        std::uint8_t type;
        std::uint32_t offset;
    };
    for (const Case c : {Case{0xC3, 8}, Case{0xC2, 0x8000}}) {
        SCOPED_TRACE(c.offset);
        PlacementRun run;
        run.segments({0, 0x30}).lnames({"d"});
        ASSERT_EQ(run.run(comdat(c.type, 0, kData32, c.offset, {0x00, 0x01}, {0x55})), "");
        EXPECT_EQ(run.output(),
                  recs({pubdef1(0, 2, "d", 0x30 + c.offset), gap_fill(2, 0x30, c.offset),
                        ledata32(2, 0x30 + c.offset, {0x55})}));
        EXPECT_EQ(run.declared(2), 0x30 + c.offset + 1);
        EXPECT_EQ(run.state().comdat.offset[2], c.offset + 1);
    }
}

TEST(Comdat, AllocationTypeChoosesSegmentAndGroup) {
    struct Case {
        std::uint8_t attributes;
        Bytes fields;  // type index, public base, name index
        std::uint16_t group;
        std::uint16_t segment;
        std::uint16_t type_index;
    };
    // An index with its high bit set takes a second byte: 0x81 0x23 is 0x123 and 0x80 0x03 is 3.
    // Where there is a public base, a group and a segment index stand between the type and the
    // name, so {0x00, 0x01, 0x03, 0x01} is type 0, group 1, segment 3, name 1.
    const Case cases[] = {
        {0x00, {0x00, 0x01, 0x03, 0x01}, 1, 3, 0},        // explicit
        {0x01, {0x00, 0x01}, 0, 1, 0},                    // far code
        {0x02, {0x00, 0x01}, 0, 2, 0},                    // far data
        {0x13, {0x00, 0x01}, 0, 1, 0},                    // 32-bit code; selection bits ignored
        {0x04, {0x81, 0x23, 0x01}, 0, 2, 0x123},          // 32-bit data: no public base
        {0x07, {0x00, 0x02, 0x80, 0x03, 0x01}, 2, 3, 0},  // 7 has a public base, as explicit
        {0x0F, {0x05, 0x00, 0x01, 0x01}, 0, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.attributes});
        PlacementRun run;
        run.segments({0x10, 0x20, 0x30}).lnames({"s"});
        ASSERT_EQ(run.run(c3(0, c.attributes, 0, c.fields, {0x77, 0x88})), "");
        // Each segment's length is 0x10 times its index, so data put in a wrong segment would show
        // a wrong offset too.
        const std::uint32_t at = 0x10 * c.segment;
        EXPECT_EQ(run.output(), recs({pubdef1(c.group, c.segment, "s", at, c.type_index),
                                      ledata32(c.segment, at, {0x77, 0x88})}));
        EXPECT_EQ(run.declared(c.segment), at + 2);
    }
}

// The communal's 16 bytes at 0x104 do not count as part of f. Its continuation at offset 8 is
// compared with the 4 bytes f has, so 4 bytes of fill go to 0x114 and the data to 0x118. The later
// continuation names f by its index but is measured against g, which has 2 bytes: offset 6 again
// gives a gap of 4.
TEST(Comdat, ContinuationIsMeasuredAgainstTheComdatLastStartedInItsSegment) {
    PlacementRun run;
    run.segments({0x100}).lnames({"f", "g", "g"});
    const Bytes communal = cat({name("c"), {0x00, 0x01, 0x10}});  // 16 bytes in segment 1
    ASSERT_EQ(run.run(cat({c3(0, kCode32, 0, {0x00, 0x01}, {1, 2, 3, 4}), record(0xB0, communal),
                           c3(kContinuation, kCode32, 8, {0x00, 0x01}, {5, 6}),
                           c3(0, kCode32, 0, {0x00, 0x02}, {7, 8}),
                           c3(kContinuation, kCode32, 6, {0x00, 0x01}, {9}),
                           // a second COMDAT of the same name is placed all the same
                           c3(0, kCode32, 0, {0x00, 0x03}, {10})})),
              "");
    EXPECT_EQ(run.output(),
              recs({pubdef1(0, 1, "f", 0x100), ledata32(1, 0x100, {1, 2, 3, 4}), extdef1("c"),
                    pubdef1(0, 1, "c", 0x104), gap_fill(1, 0x114, 4), ledata32(1, 0x118, {5, 6}),
                    pubdef1(0, 1, "g", 0x11A), ledata32(1, 0x11A, {7, 8}), gap_fill(1, 0x11C, 4),
                    ledata32(1, 0x120, {9}), pubdef1(0, 1, "g", 0x121), ledata32(1, 0x121, {10})}));
    EXPECT_EQ(run.declared(1), 0x122u);
}

TEST(Comdat, NameIsRewrittenOnceForTheFirstRecord) {
    PlacementRun run;
    run.segments({0}).lnames({"_fun", "_get"}).options({"/CP[2]_fun=second"});
    // The [2] in the option takes effect at the second match. The local record is that second
    // match, which shows that the continuation was not looked up and that the /CP table applies to
    // local names as well.
    ASSERT_EQ(run.run(cat({c3(0, kCode32, 0, {0x00, 0x01}, {}),
                           // a continuation's name index is neither used nor checked
                           c3(kContinuation, kCode32, 0, {0x00, 0x63}, {}),
                           c3(kLocal, kCode32, 0, {0x00, 0x01}, {}),
                           c3(kLocal, kCode32, 0, {0x00, 0x02}, {}),
                           c3(0, kCode32, 0, {0x00, 0x02}, {})})),
              "");
    const std::vector<Rec> output = run.output();
    // Four first records give a PUBDEF and one more record each, the continuation gives one record
    // alone: 4 * 2 + 1 = 9, even though no COMDAT here has data.
    ASSERT_EQ(output.size(), 9u);
    EXPECT_EQ(output[0], rec(pubdef1(0, 1, "fun", 0)));     // undecorated
    EXPECT_EQ(output[3], rec(pubdef1(0, 1, "second", 0)));  // the second first record of _fun
    EXPECT_EQ(output[5], rec(pubdef1(0, 1, "_get", 0)));    // local: never undecorated
    EXPECT_EQ(output[7], rec(pubdef1(0, 1, "get", 0)));
}

// One leaf block with repeat count 3 and content AB CD, in the 32-bit output form.
const Bytes kRewrittenBlock = cat({u32(3), u16(1), u32(1), u16(0), {0x02, 0xAB, 0xCD}});

TEST(Comdat, IteratedData) {
    // A leaf block is a repeat count, a block count of 0, a length byte and the content. Only the
    // width of the repeat count differs between the two inputs, so both have the same rewritten
    // form.
    const Bytes block16 = cat({u16(3), u16(0), {0x02, 0xAB, 0xCD}});
    const Bytes block32 = cat({u32(3), u16(0), {0x02, 0xAB, 0xCD}});
    const Bytes fixupp16 = record(0x9C, {0xC4, 0x00, 0x01, 0x01, 0x01});
    const Bytes fixupp = fixupp32();
    // The {} given for `next` makes an empty temporary bound to a reference member. It lives as
    // long as `cases` because the aggregate is initialised with braces.
    struct Case {
        const char* what;
        std::uint8_t type;
        const Bytes& blocks;
        const Bytes& next;
        Rec data;
    };
    const Case cases[] = {
        {"32-bit", 0xC3, block32, {}, Rec{0xA3, cat({{0x02}, u32(0x40), kRewrittenBlock})}},
        {"16-bit", 0xC2, block16, {}, Rec{0xA3, cat({{0x02}, u32(0x40), kRewrittenBlock})}},
        {"16-bit FIXUPP after", 0xC2, block16, fixupp16,
         Rec{0xA3, cat({{0x02}, u32(0x40), kRewrittenBlock})}},
        // The fixups count their offsets in the input's blocks, which are kept.
        {"32-bit, FIXUPP", 0xC3, block32, fixupp, Rec{0xA3, cat({{0x02}, u32(0x40), block32})}},
        {"16-bit, FIXUPP", 0xC2, block16, fixupp, Rec{0xA2, cat({{0x02}, u16(0x40), block16})}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlacementRun run;
        run.segments({0, 0x40}).lnames({"t"});
        ASSERT_EQ(
            run.run(cat({comdat(c.type, kIterated, kData32, 0, {0x00, 0x01}, c.blocks), c.next})),
            "");
        std::vector<Rec> output = run.output();
        // The PUBDEF and the data record, and the FIXUPP where one follows. What follows decides
        // the form of the data: the blocks stay as they were only before the 32-bit FIXUPP.
        ASSERT_EQ(output.size(), c.next.empty() ? 2u : 3u);
        EXPECT_EQ(output[0], rec(pubdef1(0, 2, "t", 0x40)));
        EXPECT_EQ(output[1], c.data);
        EXPECT_EQ(run.declared(2), 0x46u);  // the expanded size in every case

        const LastDataRecord& last = run.state().last_data.value();
        const unsigned offset_width = c.data.type == 0xA2 ? 2 : 4;
        EXPECT_EQ(last.data_start, last.record_start + 3 + 1 + offset_width);
        // The contents less the one-byte segment index and the offset, so the length is that of
        // the blocks as written, not of the 6 bytes they expand to.
        EXPECT_EQ(last.data_length, c.data.contents.size() - 1 - offset_width);
    }
}

TEST(Comdat, FixupAfterIteratedDataPatchesTheBlocksAsTheInputLaidThemOut) {
    PlacementRun run;
    run.segments({0, 0x40}).lnames({"t"});
    // The repeat count, block count and length byte take 2 + 2 + 1 bytes, so the content begins at
    // data offset 5, where the fixup points.
    const Bytes block16 = cat({u16(1), u16(0), {0x04, 0x01, 0x02, 0x03, 0x04}});
    // Offset32 at data offset 5 (the content), frame F5, target segment 2, displacement 0x10
    const Bytes fixup = cat({{0xE4, 0x05, 0x50, 0x02}, u32(0x10)});
    ASSERT_EQ(run.run(cat({comdat(0xC2, kIterated, kData32, 0, {0x00, 0x01}, block16),
                           record(0x9D, fixup)})),
              "");
    const std::vector<Rec> output = run.output();
    ASSERT_EQ(output.size(), 3u);
    // The displacement moves into the data: 0x01 + 0x10 gives 0x11 in the lowest byte. This works
    // only while the blocks keep the input's layout, since offset 5 would lie inside a header of
    // the 32-bit form.
    EXPECT_EQ(output[1],
              rec(lidata16(2, 0x40, cat({u16(1), u16(0), {0x04, 0x11, 0x02, 0x03, 0x04}}))));
    // With the displacement in the data, the fixup loses its 4-byte field, and 0x50 becomes 0x54
    // to say that none follows.
    EXPECT_EQ(output[2], rec(record(0x9D, {0xE4, 0x05, 0x54, 0x02})));
}

TEST(Comdat, IteratedDataWithSeveralBlocksAddsTheirSizes) {
    PlacementRun run;
    run.segments({0x40}).lnames({"t"});
    // They expand to 3 * 2 and 2 * 1 bytes, so the segment grows by 8, from 0x40 to 0x48.
    const Bytes two_blocks =
        cat({u32(3), u16(0), {0x02, 0xAB, 0xCD}, u32(2), u16(0), {0x01, 0xEE}});
    ASSERT_EQ(run.run(c3(kIterated, kCode32, 0, {0x00, 0x01}, two_blocks)), "");
    EXPECT_EQ(run.output()[1],
              (Rec{0xA3, cat({{0x01},
                              u32(0x40),
                              kRewrittenBlock,
                              cat({u32(2), u16(1), u32(1), u16(0), {0x01, 0xEE}})})}));
    EXPECT_EQ(run.declared(1), 0x48u);
}

TEST(Comdat, KeptSixteenBitIteratedDataNeedsAnOffsetThatFits) {
    // The FIXUPP after the COMDAT keeps the blocks in their 16-bit form, and with it the 16-bit
    // offset field of an 0xA2 record. 0xFFFF is the last offset that fits.
    const Bytes block16 = cat({u16(1), u16(0), {0x01, 0x00}});
    const Bytes fixupp = fixupp32();
    {
        PlacementRun run;
        run.segments({0xFFFF}).lnames({"t"});
        ASSERT_EQ(
            run.run(cat({comdat(0xC2, kIterated, kCode32, 0, {0x00, 0x01}, block16), fixupp})), "");
        EXPECT_EQ(run.output()[1], (Rec{0xA2, cat({{0x01}, u16(0xFFFF), block16})}));
    }
    {
        // One byte further the offset no longer fits the field, and the input is refused rather
        // than the offset cut to 0.
        PlacementRun run;
        run.segments({0x10000}).lnames({"t"});
        EXPECT_EQ(
            run.run(cat({comdat(0xC2, kIterated, kCode32, 0, {0x00, 0x01}, block16), fixupp})),
            kInvalidInputMessage);
    }
}

// Only an LIDATA the LIDATA converter wrote at the end of its segment's data may
// have its repeat count raised to cover a gap; COMDAT data lies elsewhere.
TEST(Comdat, IteratedComdatDataIsNeverExtendedOverAGap) {
    const std::uint32_t gap = 3 * 0x10000;
    const ConversionOutcome outcome = convert(module({
        record(0x99, cat({{0xA9}, u32(0x10), {0x01, 0x01, 0x01}})),
        lidata32(1, 0, leaf32(16, {0x11})),
        // a continuation record needs no name
        c3(kContinuation | kIterated, kCode32, 0, {0x00, 0x01}, leaf32(2, {0x22})),
        ledata32(1, 0x10 + gap, {0x33}),
    }));
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    const std::vector<Rec> body = body_of(outcome);
    ASSERT_EQ(body.size(), 5u);
    // The repeat counts stay 16 and 2. Both blocks repeat a single byte, so a raised count could
    // have covered a gap of any size; the gap gets a fill record instead.
    EXPECT_EQ(body[1], rec(lidata32(1, 0, cat({nest32(16, 1), leaf32(1, {0x11})}))));
    EXPECT_EQ(body[2], rec(lidata32(1, 0x10, cat({nest32(2, 1), leaf32(1, {0x22})}))));
    EXPECT_EQ(body[3], rec(gap_fill(1, 0x10, gap)));
    EXPECT_EQ(body[4], rec(ledata32(1, 0x10 + gap, {0x33})));
}

TEST(Comdat, InvalidComdats) {
    struct Case {
        const char* what;
        Bytes record;
    };
    // The run has one segment and one name, so segment 2, segment 3 and name 2 do not exist. The
    // two bytes 0x81 0x01 are index 0x101. In the first case a frame number follows base segment
    // 0, and the record is refused although complete. The last case has 2 bytes where a 4-byte
    // repeat count should start.
    const Case cases[] = {
        {"explicit with base segment 0",
         c3(0, 0x00, 0, cat({{0x00, 0x00, 0x00}, u16(0x1234), {0x01}}), {})},
        {"explicit segment no SEGDEF defined", c3(0, 0x00, 0, {0x00, 0x00, 0x03, 0x01}, {})},
        {"explicit segment 256 or more", c3(0, 0x00, 0, {0x00, 0x00, 0x81, 0x01, 0x01}, {})},
        {"data segment missing", c3(0, kData32, 0, {0x00, 0x01}, {})},
        {"name index 0", c3(0, kCode32, 0, {0x00, 0x00}, {})},
        {"name index beyond LNAMES", c3(0, kCode32, 0, {0x00, 0x02}, {})},
        {"header ends in the offset", record(0xC3, {0x00, 0x03, 0x00, 0x00, 0x00})},
        {"header ends before the name index",
         record(0xC3, cat({{0x00, 0x03, 0x00}, u32(0), {0x00}}))},
        {"header ends in the public base",
         record(0xC3, cat({{0x00, 0x00, 0x00}, u32(0), {0x00, 0x00}}))},
        {"iterated block past the checksum", c3(kIterated, kCode32, 0, {0x00, 0x01}, {0x01, 0x00})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlacementRun run;
        run.segments({0}).lnames({"n"});
        EXPECT_EQ(run.run(c.record), kInvalidInputMessage);
    }
}

// The module lists no SEGDEF and no LNAMES for the segment and the name these records use. With
// /C+ they still pass, and the output equals the input byte for byte, checksums 0x42 and 0x43
// included.
TEST(Comdat, ChangeNamesOnlyCopiesComdats) {
    const Bytes input =
        module({record(0xC3, cat({{0x00, 0x03, 0x00}, u32(0), {0x00, 0x01, 0xAA}}), 0x42),
                record(0xC2, cat({{0x01, 0x03, 0x00}, u16(1), {0x00, 0x01, 0xBB}}), 0x43)});
    const ConversionOutcome outcome = convert(input, {"/C+"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.output, input);
}

}  // namespace
}  // namespace kavro::test
