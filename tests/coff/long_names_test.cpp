// Names longer than a counted OMF name holds, shortened where a COFF object's
// names are written into OMF records: the same short name in every module, two
// different names kept apart, and one line per module that tells them.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "coff/long_names.h"
#include "support/coff_builder.h"
#include "support/files.h"
#include "support/free_pascal.h"
#include "support/omf_listing.h"

namespace kavro::test {
namespace {

// The names of the PUBDEF or EXTDEF lines of a module's listing.
std::vector<std::string> names_of(const Bytes& module, const std::string& kind) {
    std::vector<std::string> names;
    std::istringstream listing(omf_listing(module));
    for (std::string line; std::getline(listing, line);) {
        if (line.rfind(kind + " ", 0) != 0) continue;
        names.push_back(line.substr(line.rfind(' ') + 1));
    }
    return names;
}

TEST(LongNames, AreTheirBeginningAndAHashOfTheWholeName) {
    EXPECT_EQ(coff::short_name(std::string(255, 'n')), std::string(255, 'n'));
    // The hash is fixed (64-bit FNV-1a), so this holds on every platform and run.
    EXPECT_EQ(coff::short_name(std::string(300, 'n')), std::string(238, 'n') + "_a4cf91b7088f4495");
    const std::string decorated = "?" + std::string(299, 'x');
    EXPECT_EQ(coff::short_name(decorated), decorated.substr(0, 238) + "_0e239d00624d94e2");
    for (const std::size_t length : {256u, 300u, 1000u, 70000u})
        EXPECT_EQ(coff::short_name(std::string(length, 'a')).size(), 255u) << length;
    // Names that differ only at the end, or only in length, stay apart.
    const std::string base(400, 'q');
    const std::set<std::string> shortened = {coff::short_name(base + "a"), coff::short_name(base + "b"),
                                             coff::short_name(base), coff::short_name(base + "q")};
    EXPECT_EQ(shortened.size(), 4u);
}

TEST(LongNames, AgreeBetweenTheModuleThatDefinesThemAndTheOneThatCallsThem) {
    // long-names-a.gcc defines four functions of 301 to 1,001 characters that
    // long-names-b.gcc calls; converted, each side's names are the same short ones.
    const std::string line =
        "KAVRO: 4 names longer than 255 characters were shortened; the first is "
        "\"_long_name_long_name_long_name_long_name_long_name_long_name\xE2\x80\xA6\".\n";
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"/U-"}}) {
        SCOPED_TRACE(options.empty() ? "undecorated" : "decorated");
        const ConversionOutcome defining = convert(read_fixture("coff/long-names-a.gcc.obj"), options);
        const ConversionOutcome calling = convert(read_fixture("coff/long-names-b.gcc.obj"), options);
        ASSERT_EQ(defining.status, 0) << defining.standard_error;
        ASSERT_EQ(calling.status, 0) << calling.standard_error;
        EXPECT_EQ(defining.standard_error, line);
        EXPECT_EQ(calling.standard_error, line);
        const std::vector<std::string> publics = names_of(defining.output, "PUBDEF");
        std::vector<std::string> externals = names_of(calling.output, "EXTDEF");
        EXPECT_EQ(std::set<std::string>(publics.begin(), publics.end()),
                  std::set<std::string>(externals.begin(), externals.end()));
        EXPECT_EQ(std::set<std::string>(publics.begin(), publics.end()).size(), 4u);
        for (const std::string& name : publics) {
            EXPECT_LE(name.size(), 255u);
            EXPECT_EQ(name.find(options.empty() ? "long_name_long_name_" : "_long_name_long_name_"), 0u) << name;
        }
    }
}

TEST(LongNames, OneNameWrittenTwiceIsToldOnce) {
    // A COMDAT's name goes into LNAMES and, referenced, into an EXTDEF too.
    const std::string name = "?" + std::string(299, 'f') + "@@YAXXZ";
    CoffBuilder coff;
    const std::int32_t text = coff.section(".text", kCoffCode, {0xE8, 0, 0, 0, 0});
    const std::int32_t inline_code = coff.section(".text$f", kCoffCode | kCoffComdat, {0xC3});
    coff.section_symbol(inline_code, 2);
    coff.relocate(text, 1, coff.external(name, 0, inline_code), kRel32);
    const ConversionOutcome outcome = convert(coff.build(), {"/U-"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_error, "KAVRO: 1 name longer than 255 characters was shortened; it is \"" +
                                          name.substr(0, 60) + "\xE2\x80\xA6\".\n");
    EXPECT_EQ(names_of(outcome.output, "PUBDEF"), std::vector<std::string>{coff::short_name(name)});
    // Names that fit are not told.
    EXPECT_EQ(convert(read_fixture("coff/constructs.gcc.obj")).standard_error.find("shortened"),
              std::string::npos);
}

// The unit names each routine by its short undecorated name, which Pascal takes
// as an identifier of 254 characters; a C name gives no parameters, so each is a
// comment with the object's (short) name beside it.
TEST(LongNames, TheUnitShowsTheShortNames) {
    if (!free_pascal_command()) GTEST_SKIP() << kNoFreePascal;
    const ConversionOutcome outcome = convert(read_fixture("coff/long-names-a.gcc.obj"), {"/Plong_names.pas"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    const std::vector<std::string> publics = names_of(outcome.output, "PUBDEF");
    ASSERT_EQ(publics.size(), 4u);
    for (const std::string& name : publics)
        EXPECT_NE(outcome.pascal_unit.find("// procedure " + name + "(...); cdecl; -- _" + name), std::string::npos)
            << name << "\n" << outcome.pascal_unit;
    const PascalCompilation compiled = compile_pascal_unit("long_names", outcome.pascal_unit);
    EXPECT_EQ(compiled.status, 0) << compiled.messages;
}

}  // namespace
}  // namespace kavro::test
