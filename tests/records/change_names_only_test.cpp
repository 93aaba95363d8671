// /C+: EXTDEF, PUBDEF, LNAMES and export definitions are still converted; every
// other symbol record, local ones included, is copied as it stands.
#include <gtest/gtest.h>

#include "support/omf_builder.h"

namespace kavro::test {
namespace {

TEST(ChangeNamesOnly, ConvertsNamesAndCopiesTheRest) {
    const Bytes export_fields = Bytes{0x00, 0xA0, 0x02, 0x00};
    const Bytes public_base = cat({index(0), index(1)});
    // Kept as they stand, with their own checksums.
    const Bytes default_library = record(0x88, Bytes{0x40, 0x9F, 'L', 'I', 'B'}, 0x21);
    const Bytes llnames = record(0xCA, name("_TEXT"), 0x22);
    const Bytes lextdef = record(0xB4, cat({name("_loc"), index(0)}), 0x23);
    const Bytes cextdef = record(0xBC, cat({index(1), index(0)}), 0x24);
    const Bytes lpubdef = record(0xB6, cat({public_base, name("_lp"), u16(1), index(0)}), 0x25);

    const Bytes input = module({
        default_library,
        record(0x96, cat({name("_TEXT"), name("CODE")}), 0x26),
        llnames,
        record(0x88, cat({export_fields, name("_exp"), name("_exp")}), 0x27),
        record(0x8C, cat({name("_ab"), index(0)}), 0x28),
        lextdef,
        cextdef,
        record(0x90,
               cat({public_base, name("_pp"), u16(1), index(0), name("_qq"), u16(2), index(0)})),
        lpubdef,
    });
    const Bytes expected = module({
        default_library,
        record(0x96, cat({name("CODE32"), name("CODE")})),
        llnames,
        record(0x88, cat({export_fields, name("exp"), name("_exp")})),
        record(0x8C, cat({name("ab"), index(0)})),
        lextdef,
        cextdef,
        record(0x91, cat({public_base, name("pp"), u32(1), index(0)})),
        record(0x91, cat({public_base, name("qq"), u32(2), index(0)})),
        lpubdef,
    });
    const ConversionOutcome outcome = convert(input, {"/C+", "/CL_TEXT=CODE32"});
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, expected);
}

TEST(ChangeNamesOnly, PseudoSegmentIndexOfAPublicIsWrittenBackAsRead) {
    // No communal is placed in this mode, so entry 3 names nothing yet.
    const ConversionOutcome outcome =
        convert(module({record(0x90, cat({index(1), index(0x4003), name("v"), u16(4), index(0)}))}),
                {"/C+"});
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(
        outcome.output,
        module({record(0x91, cat({index(1), Bytes{0xC0, 0x03}, name("v"), u32(4), index(0)}))}));
}

}  // namespace
}  // namespace kavro::test
