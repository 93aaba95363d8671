/*
 * Checks how command-line tokens become an Options object, and what is reported when a token is
 * refused. Tokens are applied from left to right, and the first refused one ends the parse and is
 * handed back as text, while exceeded limits (table entries, nesting, files opened) throw a
 * Failure instead. The first group of tests feeds tokens directly, and the OptionFiles fixture
 * puts them in files that /O tokens name, so that separators, nesting and order across files are
 * covered. The number reader and the syntax-only check is_well_formed_option are also tested on
 * their own.
 */
#include "front/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "front/option_number.h"
#include "bytes/failure.h"
#include "support/failure_of.h"
#include "support/files.h"

namespace kavro::test {
namespace {

// Takes the tokens by value so that a test can pass a braced list. An empty result means every
// token was accepted; otherwise it holds the text of the refused one, and the options keep
// whatever was set before it.
std::optional<std::string> parse(std::vector<std::string> tokens, Options& options) {
    return parse_options(tokens, options);
}

TEST(OptionParser, FlagsAreSetByTheirExactTokens) {
    Options options;
    EXPECT_EQ(parse({"/C+", "/D-", "/F+", "/U-", "/U_*", "/U*_"}, options), std::nullopt);
    EXPECT_TRUE(options.change_names_only);
    EXPECT_TRUE(options.no_dllimport);
    EXPECT_TRUE(options.keep_non_offset32);
    EXPECT_TRUE(options.undecorating.disabled);
    EXPECT_TRUE(options.undecorating.keep_leading);
    EXPECT_TRUE(options.undecorating.keep_end);
}

// The text handed back is the token as the parser left it. An occurrence in brackets cuts the
// token at its "]", so "/CL[2]ab", refused later for want of "=", is shown as "/CL[2"; without a
// closing bracket "/CL[2a=b" stays whole. Names of 256 characters are refused, one more than the
// 255 accepted in the next test.
TEST(OptionParser, InvalidTokensAreNamedAsParsingLeftThem) {
    const std::string long_name(256, 'n');
    const struct {
        std::string token;
        std::string shown;
    } cases[] = {
        {"/C+x", "/C+x"},     {"/c+", "/c+"},         {"/C", "/C"},
        {"/", "/"},           {"C+", "C+"},           {"/Cx", "/Cx"},
        {"/D-x", "/D-x"},     {"/F", "/F"},           {"/U", "/U"},
        {"/Ux", "/Ux"},       {"/U-x", "/U-x"},       {"/U_*_", "/U_*_"},
        {"/S", "/S"},         {"/Sx=1", "/Sx=1"},     {"/SEfoo", "/SEfoo"},
        {"/O", "/O"},         {"/X", "/X"},           {"/CL[2a=b", "/CL[2a=b"},
        {"/CLab", "/CLab"},   {"/CL[2]ab", "/CL[2"},  {"/CL", "/CL"},
        {"/CLa=" + long_name, "/CLa=" + long_name},   {"/CE[2]a=" + long_name, "/CE[2"},
    };
    for (const auto& c : cases) {
        Options options;
        EXPECT_EQ(parse({c.token}, options), c.shown) << c.token;
    }
}

// The occurrence keeps the low 16 bits of the number read: 65537 becomes 1 and -1 becomes 0xFFFF.
// -99999999999 first saturates to 0xFFFFFFFF and so gives 0xFFFF too. Text that is no number, or
// empty brackets, gives 0, the same as no brackets. The names divide at the first "=", so the new
// name may contain another, and either name may be empty.
TEST(OptionParser, NameChangeEntriesTakeTheirOccurrenceAndNames) {
    const struct {
        std::string token;
        std::uint16_t wanted;
        std::string old_name, new_name;
    } cases[] = {
        {"/CLabc=xyz", 0, "abc", "xyz"},
        {"/CL[2]_foo=bar", 2, "_foo", "bar"},
        {"/CL[0x10]a=b", 16, "a", "b"},
        {"/CL[010]a=b", 8, "a", "b"},
        {"/CL[x]a=b", 0, "a", "b"},
        {"/CL[65537]a=b", 1, "a", "b"},
        {"/CL[ +3]a=b", 3, "a", "b"},
        {"/CL[-1]a=b", 0xFFFF, "a", "b"},
        {"/CL[-99999999999]a=b", 0xFFFF, "a", "b"},
        {"/CL=x", 0, "", "x"},
        {"/CLx=", 0, "x", ""},
        {"/CLa=b=c", 0, "a", "b=c"},
        {"/CL[]a=b", 0, "a", "b"},
        {"/CLa=" + std::string(255, 'n'), 0, "a", std::string(255, 'n')},
    };
    for (const auto& c : cases) {
        Options options;
        ASSERT_EQ(parse({c.token}, options), std::nullopt) << c.token;
        // Must stop the test on failure, since the next line takes entry 0.
        ASSERT_EQ(options.lname_changes.entries().size(), 1u);
        const NameChangeEntry& entry = options.lname_changes.entries()[0];
        EXPECT_EQ(entry.wanted_occurrence, c.wanted) << c.token;
        EXPECT_EQ(entry.old_name, c.old_name) << c.token;
        EXPECT_EQ(entry.new_name, c.new_name) << c.token;
        EXPECT_EQ(entry.hits, 0);
    }
}

TEST(OptionParser, EachChangeOptionFillsItsOwnTableInOrder) {
    Options options;
    ASSERT_EQ(parse({"/CEa=b", "/CPc=d", "/CEe=f", "/CLg=h"}, options), std::nullopt);
    ASSERT_EQ(options.external_changes.entries().size(), 2u);
    EXPECT_EQ(options.external_changes.entries()[1].old_name, "e");
    ASSERT_EQ(options.public_changes.entries().size(), 1u);
    EXPECT_EQ(options.public_changes.entries()[0].new_name, "d");
    EXPECT_EQ(options.lname_changes.entries().size(), 1u);
}

// Values here are not cut to 16 bits as occurrences are: -1 wraps to 0xFFFFFFFF, and 99999999999
// saturates to the same value. An empty value reads as 0, and an empty name can be looked up like
// another.
TEST(OptionParser, AbsoluteSymbolsKeepFull32BitValues) {
    Options options;
    ASSERT_EQ(parse({"/SEfoo=0x1000", "/SEbar=", "/SE=7", "/SEneg=-1", "/SEbig=99999999999",
                     "/SEoct=017", "/SEfoo=5"},
                    options),
              std::nullopt);
    // Seven tokens give seven entries: the second "foo" is stored as well, and only the lookup
    // prefers the earlier one.
    ASSERT_EQ(options.absolute_symbols.size(), 7u);
    EXPECT_EQ(options.find_absolute("foo")->value, 0x1000u);  // the first entry wins
    EXPECT_EQ(options.find_absolute("bar")->value, 0u);
    EXPECT_EQ(options.find_absolute("")->value, 7u);
    EXPECT_EQ(options.find_absolute("neg")->value, 0xFFFFFFFFu);
    EXPECT_EQ(options.find_absolute("big")->value, 0xFFFFFFFFu);
    EXPECT_EQ(options.find_absolute("oct")->value, 15u);
    EXPECT_EQ(options.find_absolute("nothing"), nullptr);
}

// The prefix picks the base, and reading stops at the first character that does not fit: "019" is
// octal and ends at the 9, giving 1. A minus sign negates modulo 2^32, so -4294967295 gives 1, but
// a magnitude beyond 32 bits saturates and is not negated. The limit is 32 bits even where
// unsigned long is wider.
TEST(OptionNumber, ReadsLikeStrtoulWithBaseZero) {
    const struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {
        {"", 0},          {"12", 12},         {"0x1F", 31},       {"0X1f", 31},
        {"017", 15},      {"019", 1},         {"0x", 0},          {"0xg", 0},
        {"  \t42z", 42},  {"+5", 5},          {"-2", 0xFFFFFFFE}, {"4294967295", 0xFFFFFFFF},
        {"4294967296", 0xFFFFFFFF},           {"-4294967296", 0xFFFFFFFF},
        {"-4294967295", 1},                   {"x", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(read_option_number(c.text), c.value) << c.text;
}

// A library that cannot be loaded is no error: the token is accepted and the built-in function
// stays selected. The same holds for /UU without a name.
TEST(OptionParser, PluginOptionIsAcceptedWhenTheLibraryIsMissing) {
    Options options;
    EXPECT_EQ(parse({"/UUnosuch-library.so", "/UU"}, options), std::nullopt);
    EXPECT_FALSE(options.undecorating.plugin);
    EXPECT_EQ(options.undecorating.function, builtin_undecorate_name);
}

// A table filled exactly to its capacity is accepted; the next entry throws rather than handing
// back the token.
TEST(OptionParser, FullTablesEndTheRunAsInvalidInput) {
    const struct {
        const char* prefix;
        std::size_t capacity;
    } tables[] = {{"/CL", 128}, {"/CE", 512}, {"/CP", 1024}, {"/SE", 8192}};
    for (const auto& table : tables) {
        std::vector<std::string> tokens;
        // Numbered names keep the entries distinct. For /SE the "x" after "=" simply reads as the
        // value 0.
        for (std::size_t i = 0; i < table.capacity; ++i)
            tokens.push_back(std::string(table.prefix) + "n" + std::to_string(i) + "=x");
        Options options;
        EXPECT_EQ(parse_options(tokens, options), std::nullopt) << table.prefix;
        tokens.push_back(std::string(table.prefix) + "last=x");
        // Starts from empty tables, because the tokens are parsed again from the first one.
        Options full;
        EXPECT_EQ(failure_of([&] { parse_options(tokens, full); }), kInvalidInputMessage)
            << table.prefix << " accepted one entry too many";
    }
}

TEST(OptionParser, ProblemLeavesEarlierEffectsInPlace) {
    Options options;
    EXPECT_EQ(parse({"/C+", "junk", "/D-"}, options), "junk");
    EXPECT_TRUE(options.change_names_only);
    EXPECT_FALSE(options.no_dllimport);
}

// This check looks at the token alone and opens nothing, so "/Onosuch.txt" passes here although
// parsing it would fail for the missing file. It is what tells an option from an absolute path,
// which also begins with "/".
TEST(OptionParser, WellFormedTokensAreRecognisedBySyntaxAlone) {
    for (const char* token : {"/C+", "/U-", "/CE[2]a=b", "/SEx=1", "/Onosuch.txt", "/UUnosuch",
                              "/UU", "/U_*", "/Pmath.pas", "/Pmissing/Unit_1.pas",
                              "/Mb.obj", "/Llibz.a", "/Mnosuch"})
        EXPECT_TRUE(is_well_formed_option(token)) << token;
    // "/Projects/out.obj" begins like a /P option, but does not end in a Pascal unit's file name
    // and so counts as a path.
    for (const char* token : {"/build/out.obj", "/tmp", "/C", "/O", "/CLab", "/SEx", "/P",
                              "/Pbad-name.pas", "/Projects/out.obj", "/M", "/L"})
        EXPECT_FALSE(is_well_formed_option(token)) << token;
}

// The unit takes its name from the file: the base name without its extension,
// which must be a Pascal identifier and no reserved word.
TEST(OptionParser, PascalUnitFileNamesAUnit) {
    const struct {
        std::string token;
        bool valid;
    } cases[] = {
        {"/Pmath.pas", true},      {"/Pout/Math_2.pas", true}, {"/P_x", false},
        {"/Pa.b.pas", false},      {"/P.pas", false},          {"/P", false},
        {"/P2nd.pas", false},      {"/Pmy unit.pas", false},   {"/Pbegin.pas", false},
        {"/Punit.pas", false},     {"/Pout/", false},          {"/Pname.pas", true},      {"/PMath.PAS", true},
    };
    for (const auto& c : cases) {
        Options options;
        // Wrapping the token in std::optional gives both branches of the conditional a common type
        // with std::nullopt.
        EXPECT_EQ(parse({c.token}, options), c.valid ? std::nullopt : std::optional(c.token))
            << c.token;
        // Dropping the two characters of "/P" leaves the path as typed, folder and letter case
        // included. A refused token leaves the field empty.
        EXPECT_EQ(options.pascal_unit, c.valid ? c.token.substr(2) : "") << c.token;
    }
    // A repeated /P replaces the earlier one, unlike /M and /L, which accumulate.
    Options options;
    EXPECT_EQ(parse({"/Pfirst.pas", "/Plast.pas"}, options), std::nullopt);
    EXPECT_EQ(options.pascal_unit, "last.pas");
}

// Gives each test an empty folder for its option files and removes it afterwards.
class OptionFiles : public ::testing::Test {
protected:
    void SetUp() override { folder_ = fresh_folder("options"); }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Returns the full path, ready to be put after "/O".
    std::string write(const std::string& file, const std::string& contents) {
        const std::string path = (folder_ / file).string();
        write_text_file(path, contents);
        return path;
    }

    std::filesystem::path folder_;
};

TEST_F(OptionFiles, TokensAreSeparatedByEveryByteOutsidePrintableAscii) {
    const std::string path = write("a.txt", "/C+\r\n/U-\r\n");
    Options options;
    EXPECT_EQ(parse({"/O" + path}, options), std::nullopt);
    EXPECT_TRUE(options.change_names_only);
    EXPECT_TRUE(options.undecorating.disabled);

    // 0xE9 splits a word; 0x7F belongs to a token; NUL and 0x80-0xFF separate.
    const std::string other = write("b.txt", std::string("/CEa=b\xE9/D-\0/CPc=d\x7F\x80/F+", 22));
    // The text above is built with its length, 22 bytes, because the NUL inside it would otherwise
    // end the string after "/D-".
    Options split;
    EXPECT_EQ(parse({"/O" + other}, split), std::nullopt);
    EXPECT_EQ(split.external_changes.entries()[0].new_name, "b");
    EXPECT_TRUE(split.no_dllimport);
    EXPECT_EQ(split.public_changes.entries()[0].new_name, "d\x7F");
    EXPECT_TRUE(split.keep_non_offset32);
}

// Modules and libraries add up in order, from the command line and option files alike.
TEST_F(OptionFiles, ModulesAndLibrariesComeInTheOrderGiven) {
    const std::string path = write("set.txt", "/Mb.obj /Llibz.a\n/Mc.a");
    Options options;
    // The tokens of the file take effect where its /O stands, so its modules follow a.obj and its
    // libz.a precedes libc.a. The option letter decides the list, not the extension: /Mc.a is a
    // module.
    EXPECT_EQ(parse({"/Ma.obj", "/O" + path, "/Llibc.a"}, options), std::nullopt);
    EXPECT_EQ(options.modules, (std::vector<std::string>{"a.obj", "b.obj", "c.a"}));
    EXPECT_EQ(options.libraries, (std::vector<std::string>{"libz.a", "libc.a"}));
    EXPECT_TRUE(options.names_a_set());
}

TEST_F(OptionFiles, InvalidTokenStopsTheRunBeforeTheNextCommandLineToken) {
    const std::string path = write("a.txt", "/C+ junk");
    Options options;
    EXPECT_EQ(parse({"/O" + path, "/D-"}, options), "junk");
    EXPECT_TRUE(options.change_names_only);
    EXPECT_FALSE(options.no_dllimport);  // the command-line token after /O never took effect
}

TEST_F(OptionFiles, EmptyFilesAreAcceptedAndMissingFilesNamedAsTheToken) {
    const std::string empty = write("empty.txt", "");
    const std::string blanks = write("blanks.txt", " \r\n\t\x80\xFF");
    Options options;
    EXPECT_EQ(parse({"/O" + empty, "/O" + blanks}, options), std::nullopt);
    const std::string missing = "/O" + (folder_ / "missing.txt").string();
    EXPECT_EQ(parse({missing}, options), missing);
    // A folder cannot be read as an option file and is refused in the same way as a missing one.
    EXPECT_EQ(parse({"/O" + folder_.string()}, options), "/O" + folder_.string());
}

TEST_F(OptionFiles, NestAtMostSixtyFourDeep) {
    // level k names level k+1; the last one sets /C+.
    const auto chain = [&](int depth) {
        // The depth is part of the file names, so the chains of 64 and 65 do not overwrite each
        // other in the shared folder.
        const std::string stem = "chain" + std::to_string(depth) + "-";
        for (int level = depth; level >= 1; --level) {
            const std::string next = (folder_ / (stem + std::to_string(level + 1))).string();
            // The folder's path becomes part of a token inside a file here, so it must contain no
            // space or other separator, or the token would be split.
            write(stem + std::to_string(level), level == depth ? "/C+" : "/O" + next);
        }
        return "/O" + (folder_ / (stem + "1")).string();
    };
    Options deep;
    EXPECT_EQ(parse({chain(64)}, deep), std::nullopt);
    EXPECT_TRUE(deep.change_names_only);

    Options too_deep;
    EXPECT_THROW(parse({chain(65)}, too_deep), Failure);

    // A file naming itself is not detected as such; it runs into the depth limit, long before the
    // limit on files opened.
    const std::string self = (folder_ / "self.txt").string();
    write("self.txt", "/O" + self);
    Options looping;
    EXPECT_THROW(parse({"/O" + self}, looping), Failure);
}

TEST_F(OptionFiles, AtMost4096AreOpenedInOneRun) {
    const std::string empty = write("empty.txt", "");
    // Opening the same file again counts each time, so one empty file is enough to reach the
    // limit.
    std::vector<std::string> tokens(kOptionFilesPerRun, "/O" + empty);
    Options all;
    EXPECT_EQ(parse(tokens, all), std::nullopt);
    tokens.push_back("/O" + empty);
    Options one_more;
    EXPECT_EQ(failure_of([&] { parse(tokens, one_more); }), kInvalidInputMessage);

    // Each level names the next one twice: 2^64 files to open, ended at the 4,097th.
    for (int level = 64; level >= 1; --level) {
        const std::string next = "/O" + (folder_ / ("twice" + std::to_string(level + 1))).string();
        write("twice" + std::to_string(level), level == 64 ? "/C+" : next + " " + next);
    }
    // The nesting is exactly 64 deep, which is allowed, so the count of files is what ends this
    // run. The first descent reaches the /C+ at level 64 after 64 files, well before the limit.
    Options doubling;
    EXPECT_EQ(failure_of([&] { parse({"/O" + (folder_ / "twice1").string()}, doubling); }),
              kInvalidInputMessage);
    EXPECT_TRUE(doubling.change_names_only);  // the files before the limit took effect
}

// The refused token comes back from the inner file unchanged, not as the /O token that led there.
// The outer file stops as well: its /U- came earlier and holds, its /C+ is never reached.
TEST_F(OptionFiles, ErrorInNestedFileNamesTheInnerToken) {
    const std::string inner = write("inner.txt", "/Q");
    const std::string outer = write("outer.txt", "/U- /O" + inner + " /C+");
    Options options;
    EXPECT_EQ(parse({"/O" + outer}, options), "/Q");
    EXPECT_TRUE(options.undecorating.disabled);
    EXPECT_FALSE(options.change_names_only);
}

}  // namespace
}  // namespace kavro::test
