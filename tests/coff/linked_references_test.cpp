// Programs of tests/fixtures/coff, compiled by both compilers, linked twice in
// simulation: the COFF objects as a COFF linker places them, and the converted
// modules as an OMF linker does. Every relocation of an object must have become a
// fixup at the same place that, with the addend left in the data, reaches the same
// target; every other byte must be the same. Statics are no publics, so each
// module's references to its statics must reach them inside that module.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "support/files.h"
#include "support/omf_builder.h"
#include "support/omf_link.h"

namespace kavro::test {
namespace {

// Reads four little-endian bytes. A read that would pass the end fails the test and gives 0, so
// the caller goes on instead of reading outside the buffer.
std::uint32_t load32(const Bytes& bytes, std::size_t at) {
    EXPECT_LE(at + 4, bytes.size());
    if (at + 4 > bytes.size()) return 0;
    // The top byte is widened to unsigned before its shift, because 0x80 << 24 does not fit an
    // int. Bytes 78 56 34 12 give 0x12345678.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}
// Unlike load32, a read past the end throws std::out_of_range here, through at().
std::uint16_t load16(const Bytes& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}

// The parts of a COFF object a linker needs, read on their own here so that the
// check does not lean on the reader it checks.
struct CoffSide {
    struct Relocation {
        std::uint32_t offset;
        // Counts auxiliary records too, so it is a key of the symbols map and not a position among
        // the symbols kept.
        std::uint32_t symbol;
        std::uint16_t type;
    };
    struct Section {
        std::string name;
        // Stays empty for a section without bytes in the object, so the byte comparison has
        // nothing to check there.
        Bytes data;
        std::vector<Relocation> relocations;
    };
    struct Symbol {
        std::string name;
        std::uint32_t value;
        // Counts sections from 1, while the sections vector counts from 0. 0 marks an undefined
        // symbol, and negative numbers belong to no section.
        std::int16_t section;
        std::uint8_t storage_class;
        bool section_definition;
    };
    std::vector<Section> sections;
    std::map<std::uint32_t, Symbol> symbols;  // by index

    explicit CoffSide(const Bytes& object) {
        const std::uint16_t section_count = load16(object, 2);
        const std::uint32_t symbol_table = load32(object, 8);
        const std::uint32_t symbol_count = load32(object, 12);
        // The string table follows the symbol records directly, 18 bytes each: a table at 0x200
        // with 10 records puts it at 0x2B4.
        const std::size_t strings = symbol_table + 18 * std::size_t{symbol_count};
        // Offsets count from the start of the table, whose first four bytes hold its size, so the
        // first string has offset 4.
        const auto string_at = [&](std::size_t offset) {
            return std::string(reinterpret_cast<const char*>(object.data() + strings + offset));
        };
        for (std::size_t i = 0; i < section_count; ++i) {
            // Headers of 40 bytes follow the 20-byte file header, which takes the optional header
            // to be absent: section 2 (i = 1) starts at 60.
            const std::size_t header = 20 + 40 * i;
            Section section;
            section.name.assign(reinterpret_cast<const char*>(&object[header]),
                                strnlen(reinterpret_cast<const char*>(&object[header]), 8));
            // A name longer than the eight-byte field is written as a slash and a decimal offset
            // into the string table, so "/4" is the first string there.
            if (section.name[0] == '/') section.name = string_at(std::stoul(section.name.substr(1)));
            const std::uint32_t size = load32(object, header + 16);
            const std::uint32_t data = load32(object, header + 20);
            // Flag 0x80 marks uninitialized data: the header gives a size, but no bytes stand in
            // the file to copy.
            if ((load32(object, header + 36) & 0x80) == 0 && size != 0)
                section.data.assign(object.begin() + data, object.begin() + data + size);
            const std::uint32_t relocations = load32(object, header + 24);
            for (std::size_t k = 0; k < load16(object, header + 32); ++k) {
                const std::size_t at = relocations + 10 * k;
                section.relocations.push_back({load32(object, at), load32(object, at + 4), load16(object, at + 8)});
            }
            sections.push_back(section);
        }
        // The step is taken in the body, because auxiliary records lie between symbols and must
        // not be read as symbols.
        for (std::uint32_t i = 0; i < symbol_count;) {
            const std::size_t at = symbol_table + 18 * std::size_t{i};
            Symbol symbol;
            // Four zero bytes mean the name is in the string table, at the offset in the next
            // four. Otherwise the name fills up to eight bytes and may lack a terminating zero,
            // hence strnlen.
            if (load32(object, at) == 0)
                symbol.name = string_at(load32(object, at + 4));
            else
                symbol.name.assign(reinterpret_cast<const char*>(&object[at]),
                                   strnlen(reinterpret_cast<const char*>(&object[at]), 8));
            symbol.value = load32(object, at + 8);
            symbol.section = static_cast<std::int16_t>(load16(object, at + 12));
            symbol.storage_class = object[at + 16];
            const std::uint8_t aux = object[at + 17];
            // The symbol standing for the section itself is static, at 0, of type 0 and followed
            // by an auxiliary record. Each condition is needed: a static function at offset 0
            // differs only by its type or the missing record.
            symbol.section_definition = symbol.storage_class == 3 && symbol.value == 0 &&
                                        load16(object, at + 14) == 0 && aux != 0;
            symbols[i] = symbol;
            i += 1 + aux;
        }
    }
};

bool is_named(const CoffSide::Symbol& symbol) {
    return symbol.section > 0 && !symbol.section_definition &&
           (symbol.storage_class == 2 || symbol.storage_class == 3);
}

// Links the objects of one program on both sides and compares them.
void check_program(const std::vector<std::string>& fixtures, std::size_t least_relocations) {
    std::vector<CoffSide> objects;
    OmfLink omf;
    for (const std::string& fixture : fixtures) {
        const Bytes object = read_fixture("coff/" + fixture + ".obj");
        ASSERT_FALSE(object.empty()) << fixture;
        objects.emplace_back(object);
        // Names stay decorated, so that both sides name their symbols alike.
        const ConversionOutcome outcome = convert(object, {"/U-"});
        ASSERT_EQ(outcome.status, 0) << fixture << ": " << outcome.standard_error;
        omf.read(outcome.output);
        if (testing::Test::HasFatalFailure()) return;
    }

    // Symbols that nothing defines sit at addresses of their own, the same on both sides.
    std::set<std::string> undefined;
    for (const CoffSide& coff : objects)
        for (const auto& [index, symbol] : coff.symbols)
            if (symbol.section == 0 && omf.publics.count(symbol.name) == 0) undefined.insert(symbol.name);
    const auto unresolved = [&](const std::string& name) {
        const auto found = undefined.find(name);
        EXPECT_NE(found, undefined.end()) << name << " is neither defined nor undefined";
        return 0xF0000000u + 0x10u * static_cast<std::uint32_t>(std::distance(undefined.begin(), found));
    };
    omf.link(unresolved);

    // Where each section went: the publics defined in it say it, and must agree. A
    // module's publics are its external symbols, none of its statics.
    std::vector<std::map<std::int16_t, std::uint32_t>> section_base(objects.size());
    std::map<std::string, std::uint32_t> defined;  // external symbols, where the COFF side puts them
    for (std::size_t m = 0; m < objects.size(); ++m) {
        std::set<std::string> externals;
        for (const auto& [index, symbol] : objects[m].symbols) {
            if (!is_named(symbol) || symbol.storage_class != 2) continue;
            externals.insert(symbol.name);
            const auto address = omf.publics.find(symbol.name);
            ASSERT_NE(address, omf.publics.end()) << symbol.name << " has no public";
            const std::uint32_t base = address->second - symbol.value;
            const auto [known, added] = section_base[m].emplace(symbol.section, base);
            EXPECT_EQ(known->second, base) << symbol.name << " places its section elsewhere";
            defined[symbol.name] = address->second;
        }
        EXPECT_EQ(omf.publics_of[m], externals) << fixtures[m] << ": publics other than its external symbols";
    }
    // A section that defines no public (statics only) is placed by the first
    // reference that reaches it; every other reference and its bytes must agree.
    for (bool placed_one = true; placed_one;) {
        placed_one = false;
        for (std::size_t m = 0; m < objects.size(); ++m) {
            for (std::size_t s = 0; s < objects[m].sections.size(); ++s) {
                const auto from = section_base[m].find(static_cast<std::int16_t>(s + 1));
                if (from == section_base[m].end()) continue;
                const CoffSide::Section& section = objects[m].sections[s];
                for (const CoffSide::Relocation& relocation : section.relocations) {
                    const CoffSide::Symbol& symbol = objects[m].symbols.at(relocation.symbol);
                    if (symbol.section <= 0 || section_base[m].count(symbol.section) != 0) continue;
                    const auto fixup = omf.fixups.find(from->second + relocation.offset);
                    if (fixup == omf.fixups.end()) continue;  // told below
                    const std::uint32_t reached = fixup->second.target + omf.u32_at(from->second + relocation.offset);
                    section_base[m][symbol.section] = reached - load32(section.data, relocation.offset) - symbol.value;
                    placed_one = true;
                }
            }
        }
    }

    std::size_t relocations = 0;
    for (std::size_t m = 0; m < objects.size(); ++m) {
        SCOPED_TRACE(fixtures[m]);
        const CoffSide& coff = objects[m];
        const auto base_of = [&](std::int16_t section) {
            const auto found = section_base[m].find(section);
            EXPECT_NE(found, section_base[m].end()) << "section " << section << " has nothing to place it";
            if (found == section_base[m].end()) return 0u;
            // Inside its own module's segments.
            EXPECT_GE(found->second, OmfLink::module_base(m)) << "section " << section;
            EXPECT_LT(found->second, OmfLink::module_base(m + 1)) << "section " << section;
            return found->second;
        };
        for (std::size_t s = 0; s < coff.sections.size(); ++s) {
            const CoffSide::Section& section = coff.sections[s];
            if (section.relocations.empty() && section_base[m].count(static_cast<std::int16_t>(s + 1)) == 0) continue;
            const std::uint32_t base = base_of(static_cast<std::int16_t>(s + 1));
            std::set<std::uint32_t> relocated;
            for (const CoffSide::Relocation& relocation : section.relocations) {
                SCOPED_TRACE(testing::Message() << section.name << "+" << relocation.offset);
                ++relocations;
                for (std::uint32_t k = 0; k < 4; ++k) relocated.insert(relocation.offset + k);
                const CoffSide::Symbol& symbol = coff.symbols.at(relocation.symbol);
                const auto elsewhere = defined.find(symbol.name);
                const std::uint32_t target = symbol.section > 0        ? base_of(symbol.section) + symbol.value
                                             : elsewhere != defined.end() ? elsewhere->second
                                                                          : unresolved(symbol.name);
                // What the COFF relocation reaches: its target plus the addend in the data
                // (for REL32 the distance counts from the next byte, which reaches the same).
                const std::uint32_t reached = target + load32(section.data, relocation.offset);
                const auto fixup = omf.fixups.find(base + relocation.offset);
                ASSERT_NE(fixup, omf.fixups.end()) << "no fixup";
                EXPECT_EQ(fixup->second.self_relative, relocation.type == 0x14);
                EXPECT_EQ(fixup->second.target + omf.u32_at(base + relocation.offset), reached);
            }
            for (std::uint32_t k = 0; k < section.data.size(); ++k) {
                if (relocated.count(k) != 0) continue;
                const auto byte = omf.image.find(base + k);
                ASSERT_NE(byte, omf.image.end()) << section.name << "+" << k << " is missing";
                ASSERT_EQ(byte->second, section.data[k]) << section.name << "+" << k;
            }
        }
    }
    EXPECT_GE(relocations, least_relocations);
    EXPECT_EQ(omf.fixups.size(), relocations) << "fixups that no relocation asked for";
}

TEST(LinkedReferences, ReachTheTargetsOfTheRelocations) {
    for (const char* compiler : {"gcc", "clang"}) {
        SCOPED_TRACE(compiler);
        check_program({std::string("freestanding.") + compiler}, 20);
    }
}

TEST(LinkedReferences, StaticsOfTheSameNamesStayInsideTheirOwnModules) {
    for (const char* compiler : {"gcc", "clang"}) {
        SCOPED_TRACE(compiler);
        check_program({std::string("statics-a.") + compiler, std::string("statics-b.") + compiler}, 10);
    }
}

}  // namespace
}  // namespace kavro::test
