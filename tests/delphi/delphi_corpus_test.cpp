// Modules assembled by NASM, one for each thing the Delphi linker would say of a
// converted module, or would not say while binding a call to the wrong routine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/omf_builder.h"

namespace kavro::test {
namespace {

TEST(DelphiCorpus, EachModuleGetsItsLine) {
    const struct {
        const char* fixture;
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {"public_collision",
         {},
         "KAVRO: Publics \"_clamp\" and \"clamp\" both become \"clamp\".\n"},
        {"external_collision",
         {},
         "KAVRO: Externals \"_malloc\" and \"malloc\" both become \"malloc\".\n"},
        {"own_public",
         {},
         "KAVRO: External \"_scale\" and public \"_scale@8\" both become \"scale\".\n"},
        // A name-change option for one of the two mends it.
        {"own_public", {"/CE_scale=scale_cdecl"}, ""},
        {"ignored_segment",
         {},
         "KAVRO: The Delphi linker ignores segment \"INIT\": rename it with /CL (for example to "
         "_TEXT, _DATA or _BSS).\n"},
        {"ignored_segment", {"/CLINIT=INIT_TEXT"}, ""},
        {"many_segments",
         {},
         "KAVRO: The module has 11 segments; the Delphi linker takes at most 10.\n"},
        {"many_externals",
         {},
         "KAVRO: The module has 256 externals; the Delphi linker takes at most 255.\n"},
        {"many_lnames",
         {},
         "KAVRO: The module has 52 LNAMES names; the Delphi linker takes at most 50.\n"},
    };
    for (const auto& c : cases) {
        const ConversionOutcome outcome =
            convert(read_fixture(std::string("delphi/") + c.fixture + ".obj"), c.options);
        ASSERT_EQ(outcome.status, 0) << c.fixture << ": " << outcome.standard_error;
        EXPECT_EQ(outcome.standard_error, c.expected) << c.fixture;
    }
}

}  // namespace
}  // namespace kavro::test
