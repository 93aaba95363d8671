// What the Delphi linker will say about the converted module: segments it ignores
// and the limits it has, told on standard error after everything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/omf_builder.h"

namespace kavro::test {
namespace {

constexpr std::uint8_t kPublicDword = 0xA9;  // A = 5, C = 2, B = 0, P = 1
// The B attribute bit. A 16-bit segment needs it to state a length of 64 KiB, which its two-byte
// length field cannot hold.
constexpr std::uint8_t kBig = 0x02;

// Packs all names into one record, so they take name indices 1, 2, 3 and so on in the order given.
Bytes lnames(const std::vector<std::string>& names) {
    Bytes contents;
    for (const std::string& text : names) contents = cat({contents, name(text)});
    return record(0x96, contents);
}
// Class and overlay both use name index 1, so the module needs an LNAMES record with at least one
// name before this one. `name_index` counts from 1; 0 means no name.
Bytes segdef32(std::uint32_t length, std::uint16_t name_index,
               std::uint8_t attributes = kPublicDword) {
    return record(0x99,
                  cat({byte(attributes), u32(length), index(name_index), index(1), index(1)}));
}
// Same layout as segdef32, but with a two-byte length. The attributes have no default because the
// callers vary the B bit.
Bytes segdef16(std::uint16_t length, std::uint16_t name_index, std::uint8_t attributes) {
    return record(0x98,
                  cat({byte(attributes), u16(length), index(name_index), index(1), index(1)}));
}
// The expected line includes its newline, so tests can join it directly to other messages.
std::string ignored(const std::string& segment) {
    return "KAVRO: The Delphi linker ignores segment \"" + segment +
           "\": rename it with /CL (for example to _TEXT, _DATA or _BSS).\n";
}

// The class name comes first (index 1); the segment under test is name 2.
std::string messages_for_segment(const std::string& segment, std::uint32_t length) {
    const ConversionOutcome outcome =
        convert(module({lnames({"CODE", segment}), segdef32(length, 2)}));
    // EXPECT rather than ASSERT: gtest's fatal assertions need a function returning void, and this
    // one returns the messages.
    EXPECT_EQ(outcome.status, 0);
    return outcome.standard_error;
}

TEST(LinkerLimits, SegmentNamesTheLinkerTakesOrIgnores) {
    struct Case {
        const char* segment;
        bool reported;
    };
    // Case does not matter, and _TEXT, _DATA and _BSS also match as endings: MY_TEXT passes, while
    // TEXT lacks the underscore and _TEXTX goes on after it. CODE and CONST must match whole, so
    // CODE16 and CONST2 are reported. An empty name is reported too.
    const Case cases[] = {
        {"CODE", false},    {"code", false},    {"CSEG", false},  {"_TEXT", false},
        {"MY_TEXT", false}, {"my_text", false}, {"CONST", false}, {"FAR_DATA", false},
        {"_DATA", false},   {"DATA", false},    {"DSeg", false},  {"_BSS", false},
        {"c_bss", false},   {"TEXT", true},     {"CODE16", true}, {"_TEXTX", true},
        {"CONST2", true},   {"DATA_", true},    {"", true},       {"$$SYMBOLS", false},
        {"$TYPES", true},
    };
    // Length 4 keeps the segment from being empty, which would silence the line whatever its name.
    for (const Case& c : cases)
        EXPECT_EQ(messages_for_segment(c.segment, 4), c.reported ? ignored(c.segment) : "")
            << c.segment;
}

TEST(LinkerLimits, ThreadLocalSegmentIsNoDataAnotherNameCouldCarry) {
    for (const std::string segment : {".tls", ".TLS"})
        EXPECT_EQ(messages_for_segment(segment, 4),
                  "KAVRO: The Delphi linker ignores segment \"" + segment +
                      "\": thread-local variables of C code cannot be linked into a Delphi program; "
                      "declare them threadvar in Pascal.\n");
    // Only the exact name gets the threadvar advice; with a suffix it falls back to the ordinary
    // line.
    EXPECT_EQ(messages_for_segment(".tls$", 4), ignored(".tls$"));
}

TEST(LinkerLimits, AnEmptySegmentIsNotReported) { EXPECT_EQ(messages_for_segment("EMPTY", 0), ""); }

// The last case also shows that options are not chained: CODE16 becomes _TEXT and is not renamed
// again to x, or x would be reported as well.
TEST(LinkerLimits, SegmentNameIsTheOneAfterRenaming) {
    const Bytes input =
        module({lnames({"CODE", "CODE16", "XDATA"}), segdef32(2, 2), segdef32(2, 3)});
    EXPECT_EQ(convert(input, {"/CLCODE16=_TEXT"}).standard_error, ignored("XDATA"));
    EXPECT_EQ(convert(input, {"/CLXDATA=_DATA", "/CLCODE16=_TEXT"}).standard_error, "");
    // A renamed name that the linker does not take is reported under its new name.
    EXPECT_EQ(convert(input, {"/CL_TEXT=x", "/CLXDATA=YDATA", "/CLCODE16=_TEXT"}).standard_error,
              ignored("YDATA"));
}

TEST(LinkerLimits, SegmentNamePrintedUpToAZeroByte) {
    // The explicit length 5 is needed, since a string built from the literal alone would already
    // end at the zero byte.
    EXPECT_EQ(messages_for_segment(std::string("AB\0CD", 5), 1), ignored("AB"));
}

// Both segments hold 4 bytes, so the silence comes from the missing name and not from an empty
// segment.
TEST(LinkerLimits, SegmentWithoutANameGivesNoLine) {
    // Name index 0, and one past the module's names.
    EXPECT_EQ(convert(module({lnames({"CODE"}), segdef32(4, 0), segdef32(4, 2)})).standard_error,
              "");
}

// In the communal, byte(1) is the data type, here the index of the segment that receives it, and
// byte(8) is its size.
TEST(LinkerLimits, LengthIsTheOneThatPlacedCommunalsGrew) {
    // A segment declared empty receives a communal of 8 bytes.
    const Bytes communal = record(0xB0, cat({name("_buffer"), index(0), byte(1), byte(8)}));
    const ConversionOutcome outcome =
        convert(module({lnames({"CODE", "BUFFERS"}), segdef32(0, 2), communal}));
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.standard_error, ignored("BUFFERS"));
}

TEST(LinkerLimits, SixteenBitSegmentOfSixtyFourKibHoldsBytes) {
    // Converted, its length becomes 0x10000; copied under /C+, the B bit says so.
    const Bytes input = module({lnames({"CODE", "SEG16"}), segdef16(0, 2, 0x60 | kBig)});
    EXPECT_EQ(convert(input).standard_error, ignored("SEG16"));
    EXPECT_EQ(convert(input, {"/C+"}).standard_error, ignored("SEG16"));
    // Without the B bit, length 0 really means empty, so the same name gives no line.
    EXPECT_EQ(
        convert(module({lnames({"CODE", "SEG16"}), segdef16(0, 2, 0x60)}), {"/C+"}).standard_error,
        "");
}

TEST(LinkerLimits, CopiedLlnamesCountForNameIndicesButNotForTheLimit) {
    // Under /C+ the LLNAMES record stays as it is; its names still take indices.
    Bytes names;
    for (int i = 0; i < 50; ++i) names = cat({names, name("N" + std::to_string(i))});
    // CODE is index 1, N0 to N49 take 2 to 51, and LOCAL is 52, the name of the segment.
    const Bytes input =
        module({lnames({"CODE"}), record(0xCA, cat({names, name("LOCAL")})), segdef32(1, 52)});
    EXPECT_EQ(convert(input, {"/C+"}).standard_error, ignored("LOCAL"));
    // Converted, the LLNAMES record becomes an LNAMES record and counts.
    EXPECT_EQ(convert(input).standard_error,
              ignored("LOCAL") +
                  "KAVRO: The module has 52 LNAMES names; the Delphi linker takes at most 50.\n");
}

// Numbering restarts at x0 in every call, so two records in one module repeat names. Each entry
// still counts towards the limit.
Bytes externals(std::uint32_t count) {
    Bytes contents;
    for (std::uint32_t i = 0; i < count; ++i)
        contents = cat({contents, name("x" + std::to_string(i)), index(0)});
    return record(0x8C, contents);
}

TEST(LinkerLimits, EachLimitIsReportedWhenExceeded) {
    struct Case {
        std::uint32_t segments;
        std::uint32_t externals;
        std::uint32_t names;
        std::string expected;
    };
    // The first row sits exactly on all three limits and must be silent; the next three pass one
    // limit each. The last passes all, fixing the order of the lines.
    const Case cases[] = {
        {10, 255, 50, ""},
        {11, 0, 1, "KAVRO: The module has 11 segments; the Delphi linker takes at most 10.\n"},
        {1, 256, 1, "KAVRO: The module has 256 externals; the Delphi linker takes at most 255.\n"},
        {1, 0, 51, "KAVRO: The module has 51 LNAMES names; the Delphi linker takes at most 50.\n"},
        {12, 300, 60,
         "KAVRO: The module has 12 segments; the Delphi linker takes at most 10.\n"
         "KAVRO: The module has 300 externals; the Delphi linker takes at most 255.\n"
         "KAVRO: The module has 60 LNAMES names; the Delphi linker takes at most 50.\n"},
    };
    // For 256 externals the records hold 128 and 127, and the communal makes one more. With 0 the
    // unsigned subtraction would wrap round, so that step is skipped.
    for (const Case& c : cases) {
        // Every segment uses name 1, and _TEXT is a name the linker takes, so no ignored-segment
        // line mixes with the limit messages.
        std::vector<std::string> names{"_TEXT"};
        while (names.size() < c.names) names.push_back("N" + std::to_string(names.size()));
        Bytes records = lnames(names);
        for (std::uint32_t i = 0; i < c.segments; ++i) records = cat({records, segdef32(1, 1)});
        // Externals spread over two records, and a communal's EXTDEF counts as well.
        if (c.externals > 1)
            records = cat({records, externals(c.externals / 2),
                           externals(c.externals - c.externals / 2 - 1),
                           record(0xB0, cat({name("_printed"), index(0), byte(0x62), byte(4)}))});
        const ConversionOutcome outcome = convert(module({records}));
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.standard_error, c.expected)
            << c.segments << " " << c.externals << " " << c.names;
    }
}

// The FIXUPP bytes 00 01 define target thread 0 with method 0 and segment 1. XSEG is declared
// earlier in the module, yet its line must come second.
TEST(LinkerLimits, LinesComeAfterEveryOtherMessage) {
    // A FIXUPP with a thread subrecord prints its message while converting.
    const ConversionOutcome outcome =
        convert(module({lnames({"CODE", "XSEG"}), segdef32(4, 2),
                        record(0xA0, cat({index(1), u16(0), Bytes{1, 2, 3, 4}})),
                        record(0x9D, Bytes{0x00, 0x01})}));
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.standard_error,
              "KAVRO: Thread subrecord found and removed.\n" + ignored("XSEG"));
}

// The external's name claims 5 characters but none follow, so the run fails after XSEG has been
// declared.
TEST(LinkerLimits, FailedRunSaysNothingOfThem) {
    const ConversionOutcome outcome =
        convert(module({lnames({"CODE", "XSEG"}), segdef32(4, 2), record(0x8C, Bytes{0x05})}));
    EXPECT_TRUE(is_invalid_input_failure(outcome));
}

}  // namespace
}  // namespace kavro::test
