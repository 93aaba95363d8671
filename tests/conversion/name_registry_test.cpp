// Symbols that name rewriting turns into one name, told on standard error as soon
// as the second of them is written; the run goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/omf_builder.h"

namespace kavro::test {
namespace {

// LNAMES 1 "", 2 CODE, 3 _TEXT; segment 1 is _TEXT.
Bytes with_segment(const std::vector<Bytes>& records) {
    // The segment definition takes name 3 with class 2, _TEXT of class CODE. Names that a test
    // adds in a further LNAMES record are numbered from 4.
    Bytes body = cat({record(0x96, cat({name(""), name("CODE"), name("_TEXT")})),
                      record(0x99, Bytes{0xA9, 0x40, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01})});
    for (const Bytes& r : records) body = cat({body, r});
    return module({body});
}
// Every name is put at offset 0 of segment 1, so the entries differ by name alone. Types 0x90 and
// 0xB6 are the 16-bit forms, whose offsets take two bytes instead of four.
Bytes pubdef(const std::vector<std::string>& names, std::uint8_t type = 0x91) {
    Bytes contents = cat({index(0), index(1)});
    for (const std::string& text : names) {
        const Bytes entry =
            cat({name(text), type == 0x90 || type == 0xB6 ? u16(0) : u32(0), index(0)});
        contents.insert(contents.end(), entry.begin(), entry.end());
    }
    return record(type, contents);
}
// Type 0xB4 gives the local form, with the same layout. The index after each name is its type, 0
// for none.
Bytes extdef(const std::vector<std::string>& names, std::uint8_t type = 0x8C) {
    Bytes contents;
    for (const std::string& text : names) contents = cat({contents, name(text), index(0)});
    return record(type, contents);
}
// The tests use data type 1 for a communal that is placed and 0x62 for one that is printed. The
// last byte is its length, 4.
Bytes comdef(const std::string& text, std::uint8_t data_type) {
    return record(0xB0, cat({name(text), index(0), byte(data_type), byte(4)}));
}

// The first argument is the name that was written first, the second the one that ran into it; the
// converter tells them in that order.
std::string publics(const std::string& a, const std::string& b, const std::string& out) {
    return "KAVRO: Publics \"" + a + "\" and \"" + b + "\" both become \"" + out + "\".\n";
}
std::string externals(const std::string& a, const std::string& b, const std::string& out) {
    return "KAVRO: Externals \"" + a + "\" and \"" + b + "\" both become \"" + out + "\".\n";
}
// The external is named first here, whichever of the two records came first.
std::string external_public(const std::string& a, const std::string& b, const std::string& out) {
    return "KAVRO: External \"" + a + "\" and public \"" + b + "\" both become \"" + out + "\".\n";
}

struct Case {
    const char* what;
    std::vector<Bytes> records;
    std::vector<std::string> options;
    // The whole of standard error, so an empty string demands that nothing is told.
    std::string expected;
};

TEST(NameCollisions, EachKindIsToldAtTheSecondName) {
    // A later name is compared with the first of its kind that gave the same result. For _foo,
    // foo, @foo@4, foo that makes three lines, all against _foo, and the repeated foo is told
    // again. The same spelling given twice is silent.
    const Case cases[] = {
        {"two publics", {pubdef({"_foo", "foo"})}, {}, publics("_foo", "foo", "foo")},
        {"equal in the input", {pubdef({"_foo"}), pubdef({"_foo"})}, {}, ""},
        {"compared with the first only",
         {pubdef({"_foo", "foo", "@foo@4", "foo"})},
         {},
         publics("_foo", "foo", "foo") + publics("_foo", "@foo@4", "foo") +
             publics("_foo", "foo", "foo")},
        {"case matters", {pubdef({"_Foo", "foo"})}, {}, ""},
        {"a 16-bit PUBDEF and a local one, never undecorated",
         {pubdef({"_goo@8"}, 0x90), pubdef({"goo"}, 0xB7)},
         {},
         publics("_goo@8", "goo", "goo")},
        {"two externals", {extdef({"_goo"}), extdef({"goo"})}, {}, externals("_goo", "goo", "goo")},
        {"an LEXTDEF",
         {extdef({"_goo"}), extdef({"goo"}, 0xB4)},
         {},
         externals("_goo", "goo", "goo")},
        {"the ordinary import", {extdef({"__imp__hoo@4", "_hoo@4"})}, {}, ""},
        {"two import pointers",
         {extdef({"__imp__hoo@4", "__imp_?hoo@@YAXXZ"})},
         {},
         externals("__imp__hoo@4", "__imp_?hoo@@YAXXZ", "hoo")},
        {"an external bound to the module's own public",
         {pubdef({"_koo"}), extdef({"_koo@4"})},
         {},
         external_public("_koo@4", "_koo", "koo")},
        {"the public after the external",
         {extdef({"_koo@4"}), pubdef({"_koo"})},
         {},
         external_public("_koo@4", "_koo", "koo")},
        {"a module calling its own public by its name",
         {extdef({"_koo"}), pubdef({"_koo"})},
         {},
         ""},
        {"an import pointer is no such external",
         {extdef({"__imp__moo@4"}), pubdef({"_moo"})},
         {},
         ""},
        {"external and public compared once",
         {extdef({"_koo@4"}), pubdef({"_koo"}), extdef({"koo"}), pubdef({"@koo@8"})},
         {},
         external_public("_koo@4", "_koo", "koo") + externals("_koo@4", "koo", "koo") +
             publics("_koo", "@koo@8", "koo")},
        {"a renamed external",
         {extdef({"_aaa", "_bbb"})},
         {"/CE_bbb=aaa"},
         externals("_aaa", "_bbb", "aaa")},
        {"a placed communal is an external and a public",
         {pubdef({"coo"}), comdef("_coo", 1)},
         {},
         external_public("_coo", "coo", "coo") + publics("coo", "_coo", "coo")},
        {"a printed communal is an external",
         {extdef({"coo"}), comdef("_coo", 0x62)},
         {},
         externals("coo", "_coo", "coo")},
        {"a local communal keeps its name",
         {extdef({"_coo"}), record(0xB8, cat({name("_coo"), index(0), byte(0x62), byte(4)}))},
         {},
         ""},
        {"names printed up to a zero byte",
         {pubdef({std::string("_zz\0y", 5), std::string("zz\0y", 4)})},
         {},
         publics("_zz", "zz", "zz")},
    };
    for (const Case& c : cases) {
        const ConversionOutcome outcome = convert(with_segment(c.records), c.options);
        // A failing status ends the loop, while a wrong message only marks its case and lets the
        // others run.
        ASSERT_EQ(outcome.status, 0) << c.what << ": " << outcome.standard_error;
        EXPECT_EQ(outcome.standard_error, c.expected) << c.what;
    }
}

// CEXTDEF and COMDAT names are their LNAMES entries as the module spells them,
// before /CL; only the first record of a COMDAT defines a public.
TEST(NameCollisions, ListNamesTakePartAsTheModuleSpellsThem) {
    const Bytes names = record(0x96, cat({name("_noo"), name("?noo@@YAXXZ"), name("noo")}));  // 4-6
    const Bytes cextdef = record(0xBC, cat({index(4), index(0)}));
    // Flag 0x01 marks a continuation of an earlier record. The 0x03 gives an allocation type that
    // needs no segment index, so the name index follows the type index directly.
    const auto comdat = [](std::uint8_t flags, std::uint16_t name_index) {
        return record(0xC3, cat({byte(flags), Bytes{0x03, 0x00}, u32(0), index(0),
                                 index(name_index), Bytes{0x90}}));
    };
    // The continuation with name 6 stays silent; the last record, with the same name but flag
    // 0x00, is what gives the final line. The option would turn _noo into zz, yet the lines still
    // show _noo and noo.
    const ConversionOutcome outcome =
        convert(with_segment({names, cextdef, extdef({"noo"}), comdat(0x00, 5), comdat(0x01, 6),
                              comdat(0x00, 6)}),
                {"/CL_noo=zz"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_error, externals("_noo", "noo", "noo") +
                                          external_public("_noo", "?noo@@YAXXZ", "noo") +
                                          publics("?noo@@YAXXZ", "noo", "noo"));
}

TEST(NameCollisions, ChangeNamesOnlyTakesPubdefAndExtdefAlone) {
    // The communal, the local records and the CEXTDEF are copied as they stand.
    const Bytes names = record(0x96, name("_qoo"));  // 4
    // Each of _poo/poo and _qoo/qoo has one side in a record that is copied unchanged, so no
    // collision is told. Only _xoo and xoo both stand in EXTDEF records.
    const ConversionOutcome outcome =
        convert(with_segment({pubdef({"_poo"}), pubdef({"poo"}, 0xB6), comdef("poo", 1),
                              record(0xBC, cat({index(4), index(0)})), extdef({"qoo"}),
                              extdef({"_xoo"}), extdef({"xoo"})}),
                {"/C+"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_error, externals("_xoo", "xoo", "xoo"));
}

TEST(NameCollisions, LinesComeInRecordOrderAndStayWhenTheRecordFails) {
    // The second PUBDEF's first name is written before its second runs past the record.
    const Bytes broken =
        record(0x91, cat({index(0), index(1), name("foo"), u32(0), index(0), Bytes{0x09}}));
    // The fixup record holds only a thread, whose message must come before the collision, as its
    // record does.
    const ConversionOutcome outcome =
        convert(with_segment({pubdef({"_foo"}), record(0x9D, Bytes{0x00, 0x01}), broken}));
    EXPECT_EQ(outcome.standard_error, "KAVRO: Thread subrecord found and removed.\n" +
                                          publics("_foo", "foo", "foo") + kInvalidInputMessage);
    EXPECT_NE(outcome.status, 0);
    // A failed run gives no output, though the lines told before the failure remain.
    EXPECT_TRUE(outcome.output.empty());
}

TEST(NameCollisions, ManyNamesAreEachComparedWithTheirOwnFirst) {
    // Enough names to make the table grow twice, some given twice.
    std::vector<std::string> names;
    std::string expected;
    for (int i = 0; i < 13000; ++i) names.push_back("_n" + std::to_string(i));
    // Steps of 997 pick 14 names, from n0 to n12961, spread over the whole table. They follow all
    // the underscored names, so the expected lines come in the order in which these are added.
    for (int i = 0; i < 13000; i += 997) {
        const std::string plain = "n" + std::to_string(i);
        names.push_back(plain);
        expected += publics("_" + plain, plain, plain);
    }
    std::vector<Bytes> records;
    // A record's length field has 16 bits. A thousand entries of at most 13 bytes fit, but all
    // 13014 names in one record would not; the last record holds the remaining 14.
    for (std::size_t at = 0; at < names.size(); at += 1000)
        records.push_back(pubdef(std::vector<std::string>(
            names.begin() + static_cast<long>(at),
            names.begin() + static_cast<long>(std::min(at + 1000, names.size())))));
    const ConversionOutcome outcome = convert(with_segment(records));
    ASSERT_EQ(outcome.status, 0);
    // Comparing the whole text also shows that none of the other names was taken for a collision.
    EXPECT_EQ(outcome.standard_error, expected);
}

}  // namespace
}  // namespace kavro::test
