// Symbol records that are malformed or exceed a capacity end the run with the
// invalid-input message and no output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/omf_builder.h"

namespace kavro::test {
namespace {

// The label `what` is printed when the expectation fails. `options` comes last with a default, so
// most cases can leave it out.
struct InvalidCase {
    const char* what;
    Bytes module;
    std::vector<std::string> options = {};
};

void expect_invalid_input(const InvalidCase& c) {
    EXPECT_TRUE(is_invalid_input_failure(convert(c.module, c.options))) << c.what;
}

// `count` externals named "a" with type index 0.
Bytes externals(std::size_t count) {
    // Each external is a length byte, the name and a type index, so the contents take 3 * count
    // bytes: 8,191 externals make 24,573, which still fits a 16-bit record length.
    Bytes contents;
    for (std::size_t i = 0; i < count; ++i) contents.insert(contents.end(), {0x01, 'a', 0x00});
    return contents;
}

// Gives name index 1 something to refer to, so a CEXTDEF case placed after it fails for its own
// defect and not for an empty name list.
const Bytes kOneLname = record(0x96, name("a"));

// Each case stops between two fields or inside one, and record() then adds a checksum byte that
// must not be read as part of a field. In the first case the length byte 2 has only 'a' before the
// checksum, so a reader bounded by the end of the record would find two characters and accept it.
// The byte 0x81 opens a two-byte index, and bit 7 of the exported flag calls for a 16-bit ordinal.
TEST(MalformedRecords, FieldsRunningPastTheChecksum) {
    const InvalidCase cases[] = {
        {"LNAMES name ending on the checksum", module({record(0x96, Bytes{0x02, 'a'})})},
        {"LNAMES second name", module({record(0x96, cat({name("ok"), Bytes{0x05, 'a'}}))})},
        {"LLNAMES name", module({record(0xCA, Bytes{0x02, 'a'})})},
        {"EXTDEF name", module({record(0x8C, Bytes{0x03, 'a', 'b'})})},
        {"EXTDEF without type index", module({record(0x8C, name("a"))})},
        {"EXTDEF half a type index", module({record(0x8C, cat({name("a"), Bytes{0x81}}))})},
        {"CEXTDEF without type index", module({kOneLname, record(0xBC, index(1))})},
        {"PUBDEF without base fields", module({record(0x90, Bytes{})})},
        {"PUBDEF half a base frame", module({record(0x90, Bytes{0x00, 0x00, 0x34})})},
        {"PUBDEF name", module({record(0x91, cat({index(1), index(1), Bytes{0x04, 'a'}}))})},
        {"PUBDEF half a 16-bit offset",
         module({record(0x90, cat({index(1), index(1), name("a"), Bytes{0x34}}))})},
        {"PUBDEF 32-bit offset of 2 bytes",
         module({record(0x91, cat({index(1), index(1), name("a"), u16(0)}))})},
        {"PUBDEF without type index",
         module({record(0x91, cat({index(1), index(1), name("a"), u32(0)}))})},
        {"export definition without exported flag",
         module({record(0x88, Bytes{0x00, 0xA0, 0x02})})},
        {"export definition exported name",
         module({record(0x88, Bytes{0x00, 0xA0, 0x02, 0x00, 0x04, 'a'})})},
        {"export definition without internal name",
         module({record(0x88, cat({Bytes{0x00, 0xA0, 0x02, 0x00}, name("a")}))})},
        {"export definition without ordinal",
         module({record(0x88, cat({Bytes{0x00, 0xA0, 0x02, 0x80}, name("a"), name("a")}))})},
        {"export definition half an ordinal",
         module(
             {record(0x88, cat({Bytes{0x00, 0xA0, 0x02, 0x80}, name("a"), name("a"), Bytes{5}}))})},
    };
    for (const InvalidCase& c : cases) expect_invalid_input(c);
}

// The fields are complete here and only the index values are bad. List indices start at 1, so 0
// names nothing, and index 2 is past a list of one name. Less 0x4000, the placement indices 0x4001
// and 0x6000 ask for entries 1 and 8,192. The unfilled entry must be tested without /C+, which
// writes such an index back as read.
TEST(MalformedRecords, IndicesNamingNothing) {
    const InvalidCase cases[] = {
        {"CEXTDEF name index 0", module({kOneLname, record(0xBC, cat({index(0), index(0)}))})},
        {"CEXTDEF name index beyond the list",
         module({kOneLname, record(0xBC, cat({index(1), index(0), index(2), index(0)}))})},
        {"CEXTDEF before any LNAMES", module({record(0xBC, cat({index(1), index(0)}))})},
        // No communal has been placed in entry 1.
        {"PUBDEF unfilled placement entry",
         module({record(0x91, cat({index(1), index(0x4001), name("a"), u32(0), index(0)}))})},
        {"PUBDEF placement entry beyond the table",
         module({record(0x91, cat({index(1), index(0x6000), name("a"), u32(0), index(0)}))})},
    };
    for (const InvalidCase& c : cases) expect_invalid_input(c);
}

TEST(MalformedRecords, Capacities) {
    // A zero byte is an empty name, so 4,000 zeros are 4,000 list names.
    const Bytes empty_names(4000, 0x00);
    const Bytes more_empty_names(8192 - 4000, 0x00);
    // Entries are counted over the whole module, so two records together reach 8,192. The last
    // case is short as read, 400 * 3 = 1,200 bytes, and too long only as written: each external
    // grows to 1 + 200 + 1 = 202 bytes, 80,800 in all.
    const InvalidCase cases[] = {
        {"8,192 list names", module({record(0x96, empty_names), record(0xCA, more_empty_names)})},
        {"8,192 externals", module({record(0x8C, externals(4000)), record(0xB4, externals(4192))})},
        {"8,192 externals with CEXTDEF", module({kOneLname, record(0x8C, externals(8191)),
                                                 record(0xBC, cat({index(1), index(0)}))})},
        {"EXTDEF longer than 65,535 bytes once renamed",
         module({record(0x8C, externals(400))}),
         {"/CEa=" + std::string(200, 'x')}},
    };
    for (const InvalidCase& c : cases) expect_invalid_input(c);

    // The limits themselves are fine.
    const Bytes at_limit(8191 - 4000, 0x00);
    EXPECT_EQ(convert(module({record(0x96, empty_names), record(0xCA, at_limit)})).status, 0);
    EXPECT_EQ(convert(module({kOneLname, record(0x8C, externals(8190)),
                              record(0xBC, cat({index(1), index(0)}))}))
                  .status,
              0);
}

// A header that does not hold its name gives a module no OMF reader accepts; an empty
// name is a name.
TEST(MalformedRecords, HeadersThatDoNotHoldTheirName) {
    // Ends the modules put together by hand below, where the header under test has to be the first
    // record.
    const Bytes modend = record(0x8A, Bytes{0x00});
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"/C+"}}) {
        SCOPED_TRACE(options.empty() ? "converting" : "changing names only");
        for (const std::uint8_t type : {std::uint8_t{0x80}, std::uint8_t{0x82}}) {
            SCOPED_TRACE(type);
            const InvalidCase cases[] = {
                {"no length byte", cat({record(type, {}), modend}), options},
                {"a name of 5 bytes in none", cat({record(type, {0x05}), modend}), options},
                {"a name of 3 bytes in 2", cat({record(type, {0x03, 'a', 'b'}), modend}), options},
                {"a second header short of its name",
                 module({record(type, {0x02, 'a'})}), options},
            };
            for (const InvalidCase& c : cases) expect_invalid_input(c);

            // A length byte of 0 is a complete name, unlike the header with no length byte above,
            // so this header is kept in the output.
            const Bytes empty_name = cat({record(type, {0x00}), modend});
            const ConversionOutcome outcome = convert(empty_name, options);
            ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
            EXPECT_EQ(records_of(outcome.output).front(), rec(record(type, {0x00})));
        }
    }
}

}  // namespace
}  // namespace kavro::test
