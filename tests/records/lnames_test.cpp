// LNAMES and LLNAMES: list names renamed only through /CL, written as LNAMES,
// and remembered by name index in their input form.
#include <gtest/gtest.h>

#include "support/direct_run.h"
#include "support/omf_builder.h"

namespace kavro::test {
namespace {

TEST(Lnames, ClRenamesOneNameAndTheLengthFollowsTheName) {
    const Bytes input = record(0x96, cat({name(""), name("CODE"), name("_TEXT")}), 0x5C);
    DirectRun run(module({input}), {"/CL_TEXT=CODE32"});
    ASSERT_EQ(run.run(), "");

    const Bytes expected = record(0x96, cat({name(""), name("CODE"), name("CODE32")}));
    EXPECT_EQ(run.output(), module({expected}));
    // One character longer than the input, checksum not computed.
    EXPECT_EQ(expected[1], input[1] + 1);
    // The list keeps the names as the module holds them, not as written.
    const ConversionState& state = run.state();
    ASSERT_EQ(state.lnames.count(), 3u);
    EXPECT_EQ(state.lnames.lookup(state.input, 1).view(), "");
    EXPECT_EQ(state.lnames.lookup(state.input, 2).view(), "CODE");
    EXPECT_EQ(state.lnames.lookup(state.input, 3).view(), "_TEXT");
}

TEST(Lnames, NumberingAndOccurrencesRunAcrossLnamesAndLlnamesRecords) {
    // The second DATA of the module is in the LLNAMES record.
    DirectRun run(module({record(0x96, cat({name("DATA"), name("CODE")})),
                          record(0xCA, name("DATA")), record(0x96, name("DATA"))}),
                  {"/CL[2]DATA=XDATA"});
    ASSERT_EQ(run.run(), "");

    EXPECT_EQ(run.output(), module({record(0x96, cat({name("DATA"), name("CODE")})),
                                    record(0x96, name("XDATA")), record(0x96, name("DATA"))}));
    const ConversionState& state = run.state();
    ASSERT_EQ(state.lnames.count(), 4u);
    EXPECT_EQ(state.lnames.lookup(state.input, 3).view(), "DATA");
    EXPECT_EQ(state.lnames.lookup(state.input, 4).view(), "DATA");
}

TEST(Lnames, NamesAreNeverUndecorated) {
    const Bytes names = record(0x96, cat({name("?foo@@YAXXZ"), name("_TEXT"), name("FAR_")}));
    for (const auto& options : {std::vector<std::string>{}, std::vector<std::string>{"/U-"}}) {
        const ConversionOutcome outcome = convert(module({names}), options);
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, module({names}));
    }
}

}  // namespace
}  // namespace kavro::test
