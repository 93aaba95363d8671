// PUBDEF and retagged LPUBDEF: one 32-bit single-name PUBDEF per public, the base
// fields repeated in each.
#include "records/pubdef.h"

#include <gtest/gtest.h>

#include "support/direct_run.h"
#include "support/omf_builder.h"

namespace kavro::test {
namespace {

// The base, group 1 and segment 2, stands once in the input but must appear in each of the three
// output records. The type indexes 0, 3 and 0 differ so that one carried over to a neighbouring
// public would show, and each name loses its leading underscore.
TEST(Pubdef, EachPublicGetsARecordOfItsOwnInInputOrder) {
    const ConversionOutcome outcome = convert(module(
        {record(0x91, cat({index(1), index(2), name("_alpha"), u32(0x10), index(0), name("_beta"),
                           u32(0x11223344), index(3), name("_gamma"), u32(0), index(0)}))}));
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(
        outcome.output,
        module({record(0x91, cat({index(1), index(2), name("alpha"), u32(0x10), index(0)})),
                record(0x91, cat({index(1), index(2), name("beta"), u32(0x11223344), index(3)})),
                record(0x91, cat({index(1), index(2), name("gamma"), u32(0), index(0)}))}));
}

TEST(Pubdef, SixteenBitOffsetsAreWidened) {
    // The offsets are zero-extended: 0xFFFF has its top bit set and must come out as FF FF 00 00,
    // not as a negative 32-bit value.
    const ConversionOutcome outcome =
        convert(module({record(0x90, cat({index(1), index(1), name("x"), u16(0x1234), index(0),
                                          name("y"), u16(0xFFFF), index(0)}))}));
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(
        outcome.output,
        module(
            {record(0x91, cat({index(1), index(1), name("x"), Bytes{0x34, 0x12, 0, 0}, index(0)})),
             record(0x91, cat({index(1), index(1), name("y"), u32(0xFFFF), index(0)}))}));
}

TEST(Pubdef, BaseFieldsAreRepeatedInTheirShortestForm) {
    struct Case {
        Bytes input_base;
        Bytes output_base;
    };
    // An index below 0x80 fits in one byte; a larger one takes two, with the top bit of the first
    // set. So 0x80 0x01 is a long form of 1 and shrinks to 0x01, while 200 and 300 keep two bytes.
    // A frame follows only when the segment is 0, which is why the last case has none.
    const Case cases[] = {
        // Absolute public: segment 0, then the frame, in every record.
        {cat({index(0), index(0), u16(0x1234)}), Bytes{0x00, 0x00, 0x34, 0x12}},
        {cat({index(200), index(300)}), cat({index(200), index(300)})},
        {Bytes{0x80, 0x01, 0x80, 0x02}, Bytes{0x01, 0x02}},
        // 0x4000 is a segment index of its own, not a placement entry.
        {cat({index(0), Bytes{0xC0, 0x00}}), Bytes{0x00, 0xC0, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input_base));
        // Two publics are needed here: the second record shows that the rewritten base, and not
        // the input's bytes, is what gets repeated.
        const ConversionOutcome outcome = convert(module({record(
            0x91, cat({c.input_base, name("p"), u32(1), index(0), name("q"), u32(2), index(0)}))}));
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output,
                  module({record(0x91, cat({c.output_base, name("p"), u32(1), index(0)})),
                          record(0x91, cat({c.output_base, name("q"), u32(2), index(0)}))}));
    }
}

TEST(Pubdef, WithoutPublicsNothingIsWritten) {
    // The second base also carries a frame, which has to be read as part of the base and not taken
    // for the start of a public.
    for (const Bytes& base : {cat({index(1), index(2)}), cat({index(0), index(0), u16(0x1234)})}) {
        const ConversionOutcome outcome = convert(module({record(0x91, base)}));
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, module({}));
    }
}

TEST(Pubdef, PseudoSegmentIndexNamesThePlacedCommunal) {
    for (const std::uint8_t type : {0x90, 0x91}) {
        const Bytes offset = type == 0x90 ? u16(4) : u32(4);
        DirectRun run(record(type, cat({index(1), index(0x4003), name("_var"), offset, index(0)})));
        // The placement must be there before the record is converted. Index 0x4003 selects entry
        // 3, so segment 2 replaces it and the base 0x20 is added to the offset: 0x20 + 4 = 0x24.
        // Group 1 stays as it was.
        run.place(3, 2, 0x20);
        run.convert_next(convert_pubdef);
        EXPECT_EQ(run.output(),
                  record(0x91, cat({index(1), index(2), name("var"), u32(0x24), index(0)})));
    }
}

TEST(Pubdef, LocalPublicsBecomePublicAndAreNeverUndecorated) {
    for (const std::uint8_t local_type : {0xB6, 0xB7}) {
        const Bytes offset = local_type == 0xB6 ? u16(8) : u32(8);
        // Both names begin with an underscore, but only the one named by the /CP option changes:
        // `_foo@4` keeps its underscore and suffix, while `_old` is still renamed to `new`.
        const ConversionOutcome outcome =
            convert(module({record(local_type, cat({index(0), index(1), name("_foo@4"), offset,
                                                    index(0), name("_old"), offset, index(0)}))}),
                    {"/CP_old=new"});
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output,
                  module({record(0x91, cat({index(0), index(1), name("_foo@4"), u32(8), index(0)})),
                          record(0x91, cat({index(0), index(1), name("new"), u32(8), index(0)}))}));
    }
}

}  // namespace
}  // namespace kavro::test
