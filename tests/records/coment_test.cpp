// COMENT: default-library comments dropped, export definitions rewritten, every
// other comment copied as it stands.
#include <gtest/gtest.h>

#include "support/omf_builder.h"

namespace kavro::test {
namespace {

Bytes export_definition(std::uint8_t exported_flag, const Bytes& fields,
                        std::uint8_t checksum = 0) {
    return record(0x88, cat({Bytes{0x00, 0xA0, 0x02, exported_flag}, fields}), checksum);
}

TEST(Coment, DefaultLibraryCommentIsDropped) {
    const ConversionOutcome outcome =
        convert(module({record(0x88, cat({Bytes{0x40, 0x9F}, Bytes{'L', 'I', 'B', 'C'}}), 0x3A)}));
    ASSERT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, module({}));
}

TEST(Coment, OtherCommentsAreCopiedWithTheirChecksum) {
    const Bytes cases[] = {
        // import definition (class 0xA0, subtype 0x01)
        record(0x88, cat({Bytes{0x00, 0xA0, 0x01, 0x00}, name("imp"), name("DLL"), name("exp")}),
               0x6B),
        record(0x88, cat({Bytes{0x00, 0x00}, Bytes{'c', 'c'}}), 0x11),  // translator
        record(0x88, Bytes{0x00, 0x9E}, 0x22),                          // class only
    };
    for (const Bytes& coment : cases) {
        const ConversionOutcome outcome = convert(module({coment}));
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, module({coment}));
    }
}

TEST(Coment, TooShortForItsClassOrSubtypeIsInvalidInput) {
    const Bytes cases[] = {
        record(0x88, Bytes{0x00, 0xA0}, 0x22),  // class 0xA0, no subtype
        record(0x88, Bytes{0x80}, 0x33),        // no class byte
        record(0x88, Bytes{}, 0x44),            // only a checksum
        Bytes{0x88, 0x00, 0x00},                // length 0: not even a checksum
    };
    for (const Bytes& coment : cases)
        for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"/C+"}})
            EXPECT_TRUE(is_invalid_input_failure(convert(module({coment}), options)))
                << testing::PrintToString(coment);
}

TEST(Coment, ExportDefinitionRewritesTheExportedNameAndKeepsTheRest) {
    struct Case {
        std::uint8_t exported_flag;
        Bytes input_fields;
        Bytes output_fields;
        std::vector<std::string> options = {};
    };
    const Bytes decorated = name("_foo");
    const Bytes plain = name("foo");
    const Case cases[] = {
        // Ordinal 5 follows the internal name; the internal name keeps its decoration.
        {0x80, cat({decorated, decorated, u16(5)}), cat({plain, decorated, u16(5)})},
        // No ordinal without bit 7.
        {0x00, cat({decorated, decorated}), cat({plain, decorated})},
        // A /CE entry renames the exported name only.
        {0x00, cat({decorated, decorated}), cat({name("Bar"), decorated}), {"/CE_foo=Bar"}},
        {0x80, cat({decorated, name(""), u16(9)}), cat({decorated, name(""), u16(9)}), {"/U-"}},
        // Bytes after the last field stay in the record.
        {0x00, cat({decorated, plain, Bytes{0xEE, 0xFF}}), cat({plain, plain, Bytes{0xEE, 0xFF}})},
        {0x80, cat({decorated, plain, u16(7), Bytes{1}}), cat({plain, plain, u16(7), Bytes{1}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input_fields));
        const ConversionOutcome outcome =
            convert(module({export_definition(c.exported_flag, c.input_fields, 0x77)}), c.options);
        ASSERT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.output, module({export_definition(c.exported_flag, c.output_fields)}));
    }
}

}  // namespace
}  // namespace kavro::test
