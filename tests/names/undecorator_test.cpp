/*
 * Runs builtin_undecorate_name on a table of decorated names and compares the resulting name, the
 * returned value and the rest of the output buffer with what is expected. Names go in and out as a
 * count byte followed by the characters, so undecorate() builds such an input, makes the call and
 * turns the buffer back into a string. The parameterized test does this twice per row, and a
 * separate test covers inputs of the full 255 characters.
 */
#include "names/undecorator.h"

#include <gtest/gtest.h>

#include <string>

#include "support/omf_builder.h"

namespace kavro {
namespace {

using test::Bytes;
using test::name;

// One row of the table: an input without its count byte, the two flags, and the expected name and
// return value. In the rows below the value is 1 where the whole __imp_ prefix is taken off and 0
// otherwise, so __imp_foo, which becomes _imp_foo, gives 0.
struct UndecorateCase {
    std::string input;
    bool keep_leading;
    bool keep_end;
    std::string output;
    std::uint32_t result;
};

// GoogleTest finds this by argument-dependent lookup to print a parameter, so it has to stay in
// the namespace of UndecorateCase.
void PrintTo(const UndecorateCase& c, std::ostream* os) {
    *os << '"' << c.input << '"' << (c.keep_leading ? " keep-leading" : "")
        << (c.keep_end ? " keep-end" : "");
}

struct Undecorated {
    std::string name;
    std::uint32_t result;
    Bytes output;  // the whole output buffer
};

// Runs the built-in undecorator on `input` followed by other record bytes, into
// an output buffer of 256 bytes filled with a marker.
Undecorated undecorate(const std::string& input, bool keep_leading, bool keep_end) {
    // The tail holds characters that matter to undecorating, so that a scan past the count shows
    // up: a$b stays as it is, while a$b$c, with a second $, becomes asbsc.
    Bytes in = test::cat({name(input), Bytes{0xEE, '@', '$'}});
    const Bytes in_before = in;
    // Room for the count byte and the 255 characters it can count at most.
    Bytes out(256, 0xCC);
    const std::uint32_t result =
        builtin_undecorate_name(in.data(), out.data(), keep_leading ? 1 : 0, keep_end ? 1 : 0);
    EXPECT_EQ(in, in_before) << "the input name and the bytes after it are only read";
    return {std::string(reinterpret_cast<const char*>(out.data() + 1), out[0]), result, out};
}

class BuiltinUndecorator : public testing::TestWithParam<UndecorateCase> {};

TEST_P(BuiltinUndecorator, GivesNameAndImportResult) {
    const UndecorateCase& c = GetParam();
    // For an output of foo the count is 3, so bytes 4 to 255 must still hold the marker.
    const Undecorated first = undecorate(c.input, c.keep_leading, c.keep_end);
    EXPECT_EQ(first.name, c.output);
    EXPECT_EQ(first.result, c.result);
    // Nothing past the counted result is written.
    for (std::size_t i = std::size_t{first.output[0]} + 1; i < first.output.size(); ++i)
        ASSERT_EQ(first.output[i], 0xCC) << "byte " << i;
    // No state carries over from one call to the next.
    const Undecorated second = undecorate(c.input, c.keep_leading, c.keep_end);
    EXPECT_EQ(second.output, first.output);
    EXPECT_EQ(second.result, first.result);
}

// In the rows whose name is rewritten rather than shortened, ? becomes q, @ a, $ s, ( L, ) R, [ S,
// ] D and : c, one character for one.
INSTANTIATE_TEST_SUITE_P(
    NameTable, BuiltinUndecorator,
    testing::Values(
        UndecorateCase{"_foo", false, false, "foo", 0},
        UndecorateCase{"_foo", true, false, "_foo", 0},
        UndecorateCase{"_foo@12", true, false, "foo", 0},
        UndecorateCase{"@foo@8", false, false, "foo", 0},
        UndecorateCase{"foo_", false, false, "foo", 0},
        UndecorateCase{"foo_", false, true, "foo_", 0},
        UndecorateCase{"_foo_", false, false, "foo_", 0},
        UndecorateCase{"?foo@@YAXXZ", false, false, "foo", 0},
        UndecorateCase{"?foo@bar@@QAEXXZ", false, false, "foo", 0},
        UndecorateCase{"?foo@bar@baz@@QAEXXZ", false, false, "qfooabarabazaaQAEXXZ", 0},
        UndecorateCase{"??0bar@@QAE@XZ", false, false, "qq0baraaQAEaXZ", 0},
        UndecorateCase{"W?foo$n()v", false, false, "foo", 0},
        UndecorateCase{"W?foo$:bar$n()v", false, false, "WqfooscbarsnLRv", 0},
        UndecorateCase{"W?ab", false, false, "?ab", 0},
        UndecorateCase{"a$b$c", false, false, "asbsc", 0},
        UndecorateCase{"a$b", false, false, "a$b", 0},
        UndecorateCase{"[a]", false, false, "[a]", 0},
        UndecorateCase{"__imp__foo@4", false, false, "foo", 1},
        UndecorateCase{"__imp_?foo@@YAXXZ", false, false, "foo", 1},
        UndecorateCase{"__imp_??0bar@@QAE@XZ", false, false, "qq0baraaQAEaXZ", 1},
        UndecorateCase{"__imp__a", false, false, "_a", 1},
        UndecorateCase{"__imp_foo", false, false, "_imp_foo", 0},
        UndecorateCase{"_a", false, false, "_a", 0},
        UndecorateCase{"_@x", false, false, "@x", 0},
        UndecorateCase{"_", false, false, "", 0},
        UndecorateCase{"??", false, false, "??", 0},
        UndecorateCase{"???", false, false, "qqq", 0},
        UndecorateCase{"", false, false, "", 0},
        // Beyond the table: every mapped character, the other prefix forms, and
        // the flags where they must not matter.
        UndecorateCase{"??$()[]:@x", false, false, "qqsLRSDcax", 0},
        UndecorateCase{"__imp_@foo@8", false, false, "foo", 1},
        UndecorateCase{"__imp_W?foo$n()v", false, false, "foo", 1},
        UndecorateCase{"__imp_W", false, false, "_imp_W", 0},
        UndecorateCase{"__imp__", false, false, "_imp__", 0},
        UndecorateCase{"?foo@bar@baz@@QAEXXZ_", true, true, "qfooabarabazaaQAEXXZ_", 0},
        UndecorateCase{"_foo@12_", false, false, "foo", 0},
        UndecorateCase{"_foo_", true, false, "_foo_", 0},
        UndecorateCase{"_$x", false, false, "$x", 0},
        UndecorateCase{"x_", false, false, "x", 0},
        UndecorateCase{"__", false, true, "__", 0}));

TEST(BuiltinUndecorator, NameOf255CharactersFitsTheRoom) {
    const std::string long_name = "_" + std::string(254, 'x');
    const Undecorated out = undecorate(long_name, false, false);
    EXPECT_EQ(out.name, std::string(254, 'x'));
    // The rewriting keeps the length, so 255 characters fill the buffer to its last byte.
    const std::string decorated = "??" + std::string(253, '@');
    EXPECT_EQ(undecorate(decorated, false, false).name, "qq" + std::string(253, 'a'));
}

}  // namespace
}  // namespace kavro
