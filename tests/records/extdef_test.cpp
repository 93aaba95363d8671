// EXTDEF, retagged LEXTDEF and CEXTDEF: names through /CE and the undecorator,
// and the external table that the fixup conversion reads.
#include <gtest/gtest.h>

#include "support/direct_run.h"
#include "support/omf_builder.h"

namespace kavro::test {
namespace {

TEST(Extdef, NamesAreUndecoratedAndImportPointersFlagged) {
    const Bytes input = record(0x8C, cat({name("_ab"), index(0), name("__imp__b@4"), index(0)}));
    DirectRun run(module({input}));
    ASSERT_EQ(run.run(), "");

    const Bytes expected = record(0x8C, cat({name("ab"), index(0), name("b"), index(0)}));
    EXPECT_EQ(run.output(), module({expected}));
    EXPECT_EQ(expected[1], input[1] - 10);
    const ExternalTable& externals = run.state().externals;
    EXPECT_EQ(externals.count(), 2u);
    EXPECT_EQ(externals.at(1).flags, 0);
    EXPECT_EQ(externals.at(2).flags, kImportFlag);
}

TEST(Extdef, ExternalTableEntryFollowsOptions) {
    struct Case {
        std::vector<std::string> options;
        std::string input_name;
        std::string output_name;
        std::uint8_t flags;
        std::uint32_t absolute_value;
    };
    const Case cases[] = {
        // /SE looks the name up as the module spells it.
        {{"/SE_xy=5"}, "_xy", "xy", kAbsoluteFlag, 5},
        {{"/SExy=5"}, "_xy", "xy", 0, 0},
        {{"/SE_xy=5", "/SE_xy=7"}, "_xy", "xy", kAbsoluteFlag, 5},
        {{"/SE__imp__b@4=9"}, "__imp__b@4", "b", kImportFlag | kAbsoluteFlag, 9},
        // A renamed name is not undecorated, so it is no import pointer.
        {{"/CE__imp__b@4=b"}, "__imp__b@4", "b", 0, 0},
        {{"/U-"}, "__imp__b@4", "__imp__b@4", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        DirectRun run(module({record(0x8C, cat({name(c.input_name), index(0)}))}), c.options);
        ASSERT_EQ(run.run(), "");
        EXPECT_EQ(run.output(), module({record(0x8C, cat({name(c.output_name), index(0)}))}));
        const ExternalEntry& entry = run.state().externals.at(1);
        EXPECT_EQ(entry.flags, c.flags);
        EXPECT_EQ(entry.absolute_value, c.absolute_value);
    }
}

TEST(Extdef, TypeIndexIsRewrittenInItsShortestForm) {
    // 0x80 0x05 holds 5 and is written in one byte; 0x1234 needs two.
    const Bytes input = record(0x8C, cat({name("a"), Bytes{0x80, 0x05}, name("b"), index(0x1234)}));
    const ConversionOutcome outcome = convert(module({input}));
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output,
              module({record(0x8C, cat({name("a"), index(5), name("b"), index(0x1234)}))}));
}

TEST(Extdef, LocalExternalsBecomePublicAndAreNeverUndecorated) {
    for (const std::uint8_t local_type : {0xB4, 0xB5}) {
        DirectRun run(module({record(local_type, cat({name("_foo@4"), index(0), name("__imp__b@4"),
                                                      index(0), name("_old"), index(1)}))}),
                      {"/CE_old=new"});
        ASSERT_EQ(run.run(), "");
        EXPECT_EQ(run.output(),
                  module({record(0x8C, cat({name("_foo@4"), index(0), name("__imp__b@4"), index(0),
                                            name("new"), index(1)}))}));
        EXPECT_EQ(run.state().externals.at(2).flags, 0);
    }
}

TEST(Cextdef, NamesComeFromTheListAsTheModuleHoldsThem) {
    // /CL renames list entries 3 and 5 in the LNAMES output, not in the externals.
    DirectRun run(module({record(0x96, cat({name(""), name("CODE"), name("_alpha"), name("DATA"),
                                            name("__imp__beta@8")})),
                          record(0x8C, cat({name("_first"), index(0)})),
                          record(0xBC, cat({index(3), index(0), index(5), index(0x100)}))}),
                  {"/CL_alpha=ALPHA", "/CL__imp__beta@8=BETA", "/SE_alpha=3"});
    ASSERT_EQ(run.run(), "");

    EXPECT_EQ(
        run.output(),
        module(
            {record(0x96, cat({name(""), name("CODE"), name("ALPHA"), name("DATA"), name("BETA")})),
             record(0x8C, cat({name("first"), index(0)})),
             record(0x8C, cat({name("alpha"), index(0), name("beta"), index(0x100)}))}));
    // The CEXTDEF's externals follow the EXTDEF's in the one numbering.
    const ExternalTable& externals = run.state().externals;
    EXPECT_EQ(externals.count(), 3u);
    EXPECT_EQ(externals.at(2).flags, kAbsoluteFlag);
    EXPECT_EQ(externals.at(2).absolute_value, 3u);
    EXPECT_EQ(externals.at(3).flags, kImportFlag);
}

}  // namespace
}  // namespace kavro::test
