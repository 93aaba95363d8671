// The debug sections a COFF object hands over to the debug information readers:
// which sections, their bytes in place, and their relocations with the symbols
// they name.
#include <gtest/gtest.h>

#include "coff/coff_debug_sections.h"
#include "coff/translate_coff.h"
#include "support/coff_builder.h"

namespace kavro::test {
namespace {

// Builds small COFF objects in memory, runs them through translate_coff with a DebugSections list
// to fill, and checks what was collected. The first test follows names, byte ranges and
// relocations from the builder into the list. The second gives a relocation a bad symbol index and
// expects the damage to stay with that one debug section. The collected sections point into the
// object's bytes, so each test keeps the object alive while it reads them.
constexpr std::uint32_t kDebugFlags = 0x42100040;  // discardable read-only data
constexpr std::uint16_t kSectionRelative = 0x000B;

TEST(CoffDebugSections, DebugSectionsAreHandedOverInPlaceWithTheirRelocations) {
    CoffBuilder coff;
    coff.section(".text", kCoffCode, {0xC3});
    const std::int32_t info = coff.section(".debug_info", kDebugFlags, Bytes(12, 0));
    const std::int32_t abbrev = coff.section(".debug_abbrev", kDebugFlags, {0x00});
    coff.section(".debug$S", kDebugFlags, {4, 0, 0, 0});
    coff.section(".drectve", kCoffInfo | kCoffRemove, {' '});
    // Shares the ".debug" prefix but has neither "_" nor "$" after it; matching on the prefix
    // alone would give four sections where three are expected.
    coff.section(".debugger", kDebugFlags, {0});  // not a DWARF name
    const std::uint32_t abbrev_symbol = coff.local(".debug_abbrev", 0, abbrev);
    // Section 1 is .text, the first one added, since COFF counts sections from one.
    const std::uint32_t code = coff.external("_f", 0, 1);
    coff.relocate(info, 6, abbrev_symbol, kSectionRelative);
    coff.relocate(info, 8, code, kDir32);
    const Bytes object = coff.build();

    debuginfo::DebugSections sections;
    ASSERT_TRUE(translate_coff(object.data(), object.size(), &sections).has_value());
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].name, ".debug_info");
    EXPECT_EQ(sections[1].name, ".debug_abbrev");
    EXPECT_EQ(sections[2].name, ".debug$S");
    for (const debuginfo::DebugSection& section : sections) {
        // Both bounds together show that the data lies within the object's own buffer and was not
        // copied.
        EXPECT_GE(section.data, object.data());
        EXPECT_LE(section.data + section.size, object.data() + object.size());
        EXPECT_FALSE(section.malformed);
    }
    EXPECT_EQ(sections[0].size, 12u);
    ASSERT_EQ(sections[0].relocations.size(), 2u);
    const debuginfo::DebugRelocation& first = sections[0].relocations[0];
    EXPECT_EQ(first.offset, 6u);
    EXPECT_EQ(first.type, kSectionRelative);
    EXPECT_EQ(first.symbol, ".debug_abbrev");
    EXPECT_EQ(first.symbol_section, abbrev);
    const debuginfo::DebugRelocation& second = sections[0].relocations[1];
    EXPECT_EQ(second.symbol, "_f");
    EXPECT_EQ(second.symbol_section, 1);
    // The result is the address of the element in the list, or null when the name is absent.
    EXPECT_EQ(find_section(sections, ".debug_abbrev"), &sections[1]);
    EXPECT_EQ(find_section(sections, ".debug_str"), nullptr);
}

TEST(CoffDebugSections, ARelocationThatNamesNoSymbolMarksItsSectionAndNotTheTranslation) {
    CoffBuilder coff;
    coff.section(".text", kCoffCode, {0xC3});
    const std::int32_t info = coff.section(".debug_info", kDebugFlags, Bytes(8, 0));
    coff.external("_f", 0, 1);
    // Index 77 lies far past the few symbols here, so the relocation can't be given a name.
    coff.relocate(info, 4, 77, kSectionRelative);
    const Bytes object = coff.build();
    debuginfo::DebugSections sections;
    ASSERT_TRUE(translate_coff(object.data(), object.size(), &sections).has_value());
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_TRUE(sections[0].malformed);
    // The bad relocation is dropped, so a reader has to look at the malformed flag to tell this
    // from a section without relocations.
    EXPECT_TRUE(sections[0].relocations.empty());
}

}  // namespace
}  // namespace kavro::test
