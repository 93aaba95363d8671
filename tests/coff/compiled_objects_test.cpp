// Objects compiled by MinGW's gcc and by clang (tests/fixtures/coff, built by
// make_objects.sh from the sources there), converted whole: each output is
// compared record by record with the listing kept beside the object, and the
// translated module holds what an OMF compiler writes for each construct.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/coff_builder.h"
#include "support/files.h"
#include "support/omf_listing.h"

namespace kavro::test {
namespace {

const char* const kFixtures[] = {
    "constructs.gcc", "constructs.clang", "constructs-cpp.clang", "freestanding.gcc",
    "freestanding.clang",
};

Bytes object(const std::string& fixture) { return read_fixture("coff/" + fixture + ".obj"); }

std::string conversion_listing(const ConversionOutcome& outcome) {
    return omf_listing(outcome.output) + "standard output:\n" + outcome.standard_output +
           "standard error:\n" + outcome.standard_error + "status " +
           std::to_string(outcome.status) + "\n";
}

TEST(CompiledObjects, ConvertAsTheirListingsShow) {
    for (const std::string fixture : kFixtures) {
        SCOPED_TRACE(fixture);
        const Bytes input = object(fixture);
        ASSERT_FALSE(input.empty());
        const ConversionOutcome outcome = convert(input);
        EXPECT_EQ(outcome.status, 0) << outcome.standard_error;
        const std::string listing = conversion_listing(outcome);
        const std::string expected = read_text_file(std::filesystem::path(KAVRO_SOURCE_DIR) / "tests" /
                                                    "fixtures" / "coff" / (fixture + ".listing"));
        if (listing != expected) {
            // The listing as it came out, for a look at what changed.
            const std::filesystem::path actual = std::filesystem::temp_directory_path() /
                                                 ("kavro-" + fixture + ".listing");
            write_text_file(actual, listing);
            ADD_FAILURE() << "the conversion differs from its listing; it is in " << actual;
        }
    }
}

// C++ as MinGW's g++ writes it by default: inline functions and template
// instances in COMDATs, each with an unwind entry, and unwind tables for the rest,
// which nothing in a Delphi program can use and the module leaves out.
TEST(CompiledObjects, InlineFunctionsOfGxxConvertWithoutTheirUnwindTables) {
    const ConversionOutcome outcome = convert(object("inline.g++"));
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_error, "");
    const std::string listing = omf_listing(outcome.output);
    EXPECT_EQ(listing.find("eh_frame"), std::string::npos) << listing;
    for (const std::string routine : {"_ZN7Counter4stepEi", "_Z6largerIiET_S0_S0_", "_Z6largerIdET_S0_S0_", "run"})
        EXPECT_NE(listing.find(" " + routine + "\n"), std::string::npos) << routine << " is not public\n" << listing;
}

// Debugging information is not carried: an object built with -g converts to the
// same module as the one built without.
TEST(CompiledObjects, DebuggingInformationIsLeftOut) {
    for (const std::string compiler : {"gcc", "clang"}) {
        SCOPED_TRACE(compiler);
        const Bytes plain = object("constructs." + compiler);
        const Bytes with_debugging = object("constructs-g." + compiler);
        ASSERT_GT(with_debugging.size(), plain.size() + 1000);
        const ConversionOutcome expected = convert(plain);
        const ConversionOutcome outcome = convert(with_debugging);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(records_of(outcome.output), records_of(expected.output));
    }
}

}  // namespace
}  // namespace kavro::test
