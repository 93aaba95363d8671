// The freestanding program (tests/fixtures/coff/freestanding.c), compiled by both
// compilers, linked twice in simulation: the COFF object as a COFF linker places
// it, and the converted module as an OMF linker does. Every relocation of the
// object must have become a fixup at the same place that, with the addend left in
// the data, reaches the same target; every other byte must be the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "support/files.h"
#include "support/omf_builder.h"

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

// The converted module as an OMF linker lays it out: segment i at 0x100000 * i,
// the publics by name, the data, and every fixup with the address it reaches.
struct OmfSide {
    struct Fixup {
        bool self_relative;
        // Holds no addend; that stays in the image and is added when the two sides are compared.
        std::uint32_t target;  // the address of the target itself
    };
    std::map<std::string, std::uint32_t> publics;
    std::map<std::uint32_t, std::uint8_t> image;  // by address
    std::map<std::uint32_t, Fixup> fixups;        // by the address of the 4 bytes

    // Each segment gets 1 MiB of its own, so addresses stay distinct while segments are smaller
    // than that. Segment 3 starts at 0x300000.
    static std::uint32_t segment_base(std::uint16_t segment) { return 0x100000u * segment; }

    // Fixups are collected first and resolved after the last record, since a public may be defined
    // after the fixup that needs it. A failed ASSERT leaves only this method, so the caller has to
    // check for it.
    void read(const Bytes& module, const std::function<std::uint32_t(const std::string&)>& unresolved) {
        // External indexes start at 1; the empty entry takes position 0.
        std::vector<std::string> externals{""};
        struct PendingFixup {
            std::uint32_t at;
            bool self_relative;
            bool to_external;
            std::uint16_t datum;
        };
        std::vector<PendingFixup> pending;
        // The address of the latest data record. Fixup offsets count from there, so a fixup record
        // must follow its data.
        std::uint32_t data_at = 0;
        for (const Rec& r : records_of(module)) {
            const Bytes& c = r.contents;
            std::size_t p = 0;
            // An index below 0x80 takes one byte, a larger one two with the high bit set: 81 05 is
            // 0x105.
            const auto index = [&]() -> std::uint16_t {
                const std::uint8_t first = c.at(p++);
                if ((first & 0x80) == 0) return first;
                return static_cast<std::uint16_t>(((first & 0x7F) << 8) | c.at(p++));
            };
            const auto counted = [&]() {
                const std::uint8_t length = c.at(p++);
                std::string text(c.begin() + static_cast<long>(p), c.begin() + static_cast<long>(p + length));
                p += length;
                return text;
            };
            if (r.type == 0x8C) {
                while (p < c.size()) {
                    externals.push_back(counted());
                    index();
                }
            } else if (r.type == 0x91) {
                // The group index, read only to reach the segment index behind it.
                index();
                const std::uint16_t segment = index();
                // With segment 0 a frame number would follow, and the names after it would be read
                // from the wrong place.
                ASSERT_NE(segment, 0) << "no absolute publics in these programs";
                while (p < c.size()) {
                    const std::string name = counted();
                    publics[name] = segment_base(segment) + load32(c, p);
                    p += 4;
                    index();
                }
            } else if (r.type == 0xA1) {
                const std::uint16_t segment = index();
                data_at = segment_base(segment) + load32(c, p);
                p += 4;
                for (std::size_t k = p; k < c.size(); ++k)
                    image[data_at + static_cast<std::uint32_t>(k - p)] = c[k];
            } else if (r.type == 0x9D) {
                while (p < c.size()) {
                    const std::uint8_t locat = c.at(p++);
                    // Ten bits, two of them from locat: E5 10 gives 0x110.
                    const std::uint32_t offset = ((locat & 3u) << 8) | c.at(p++);
                    const std::uint8_t fix_data = c.at(p++);
                    // Bits 2 to 5 hold the location type, and 0x24 there is 9, a 32-bit offset.
                    ASSERT_EQ(locat & 0x3C, 0x24) << "Offset32";
                    // Bit 2 set means that no displacement follows the datum, so the whole addend
                    // is in the data.
                    ASSERT_EQ(fix_data & 0x8C, 0x04) << "no threads, no displacement";
                    // Frame methods from 4 up carry no datum; reading one for them would swallow
                    // the target's index.
                    if (((fix_data >> 4) & 7) < 4) index();  // the frame
                    const std::uint16_t datum = index();
                    ASSERT_TRUE((fix_data & 3) == 0 || (fix_data & 3) == 2) << "a segment or an external";
                    // Bit 0x40 is set for a segment-relative fixup and clear for a self-relative
                    // one.
                    pending.push_back({data_at + offset, (locat & 0x40) == 0, (fix_data & 3) == 2, datum});
                }
            }
        }
        // An external with the name of one of the module's publics is bound to that public; only
        // the others are asked of the callback.
        for (const PendingFixup& f : pending) {
            std::uint32_t target = segment_base(f.datum);
            if (f.to_external) {
                const std::string& name = externals.at(f.datum);
                const auto defined = publics.find(name);
                target = defined != publics.end() ? defined->second : unresolved(name);
            }
            EXPECT_TRUE(fixups.emplace(f.at, Fixup{f.self_relative, target}).second) << "two fixups at " << f.at;
        }
    }

    // Bytes that no data record wrote count as zero.
    std::uint32_t u32_at(std::uint32_t address) const {
        std::uint32_t value = 0;
        for (std::uint32_t k = 0; k < 4; ++k) {
            const auto byte = image.find(address + k);
            value |= std::uint32_t{byte == image.end() ? std::uint8_t{0} : byte->second} << (8 * k);
        }
        return value;
    }
};

void check_references(const std::string& fixture) {
    const Bytes object = read_fixture("coff/" + fixture + ".obj");
    ASSERT_FALSE(object.empty());
    const CoffSide coff(object);
    // Names stay decorated, so that both sides name their symbols alike.
    const ConversionOutcome outcome = convert(object, {"/U-"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;

    // Symbols that nothing defines sit at addresses of their own, the same on both sides.
    std::set<std::string> undefined;
    // The set is sorted, so a name's position in it, and with it the address given below, does not
    // depend on which side asks.
    for (const auto& [index, symbol] : coff.symbols)
        if (symbol.section == 0) undefined.insert(symbol.name);
    const auto unresolved = [&](const std::string& name) {
        const auto found = undefined.find(name);
        EXPECT_NE(found, undefined.end()) << name << " is neither defined nor undefined";
        // The addresses lie 0x10 apart and far above the low segments: the second name gets
        // 0xF0000010.
        return 0xF0000000u + 0x10u * static_cast<std::uint32_t>(std::distance(undefined.begin(), found));
    };
    OmfSide omf;
    omf.read(outcome.output, unresolved);
    // Without this the checks below would run on a half-read module.
    if (testing::Test::HasFatalFailure()) return;

    // Where each section went: its named symbols say it, and must agree.
    std::map<std::int16_t, std::uint32_t> section_base;
    for (const auto& [index, symbol] : coff.symbols) {
        // Only external (2) and static (3) symbols inside a section are expected as publics. The
        // section's own symbol gets none.
        if (symbol.section <= 0 || symbol.section_definition ||
            (symbol.storage_class != 2 && symbol.storage_class != 3))
            continue;
        const auto address = omf.publics.find(symbol.name);
        ASSERT_NE(address, omf.publics.end()) << symbol.name << " has no public";
        // A public at 0x100040 whose symbol has the value 0x20 puts the section at 0x100020.
        const std::uint32_t base = address->second - symbol.value;
        // The first symbol of a section sets its base; emplace leaves that in place, and later
        // symbols are compared with it.
        const auto [known, added] = section_base.emplace(symbol.section, base);
        EXPECT_EQ(known->second, base) << symbol.name << " places its section elsewhere";
    }
    const auto base_of = [&](std::int16_t section) {
        const auto found = section_base.find(section);
        EXPECT_NE(found, section_base.end()) << "section " << section << " has no named symbol to place it";
        return found == section_base.end() ? 0u : found->second;
    };

    std::size_t relocations = 0;
    for (std::size_t s = 0; s < coff.sections.size(); ++s) {
        const CoffSide::Section& section = coff.sections[s];
        // A section with neither relocations nor a named symbol cannot be placed and is passed
        // over. One with relocations but no such symbol fails in base_of.
        if (section.relocations.empty() && section_base.count(static_cast<std::int16_t>(s + 1)) == 0) continue;
        const std::uint32_t base = base_of(static_cast<std::int16_t>(s + 1));
        std::set<std::uint32_t> relocated;
        for (const CoffSide::Relocation& relocation : section.relocations) {
            SCOPED_TRACE(testing::Message() << section.name << "+" << relocation.offset);
            ++relocations;
            // The addend may be split differently between target and data on the two sides, so
            // these four bytes are left out of the byte comparison.
            for (std::uint32_t k = 0; k < 4; ++k) relocated.insert(relocation.offset + k);
            const CoffSide::Symbol& symbol = coff.symbols.at(relocation.symbol);
            const std::uint32_t target = symbol.section > 0 ? base_of(symbol.section) + symbol.value
                                                            : unresolved(symbol.name);
            // What the COFF relocation reaches: its target plus the addend in the data
            // (for REL32 the distance counts from the next byte, which reaches the same).
            const std::uint32_t reached = target + load32(section.data, relocation.offset);
            const auto fixup = omf.fixups.find(base + relocation.offset);
            ASSERT_NE(fixup, omf.fixups.end()) << "no fixup";
            // Type 0x14 is REL32, the distance from the next byte.
            EXPECT_EQ(fixup->second.self_relative, relocation.type == 0x14);
            // Only the sum has to agree: a section symbol with 0x20 in the data reaches the same
            // place as a public at 0x20 with 0 there. Unsigned wrapping makes negative addends
            // work as well.
            EXPECT_EQ(fixup->second.target + omf.u32_at(base + relocation.offset), reached);
        }
        for (std::uint32_t k = 0; k < section.data.size(); ++k) {
            if (relocated.count(k) != 0) continue;
            const auto byte = omf.image.find(base + k);
            ASSERT_NE(byte, omf.image.end()) << section.name << "+" << k << " is missing";
            ASSERT_EQ(byte->second, section.data[k]) << section.name << "+" << k;
        }
    }
    // Keeps the test from passing on an object in which few or no relocations were found.
    EXPECT_GT(relocations, 20u);
    // Each relocation found its fixup above, so equal counts leave no fixup over.
    EXPECT_EQ(omf.fixups.size(), relocations) << "fixups that no relocation asked for";
}

TEST(LinkedReferences, ReachTheTargetsOfTheRelocations) {
    for (const char* fixture : {"freestanding.gcc", "freestanding.clang"}) {
        SCOPED_TRACE(fixture);
        check_references(fixture);
    }
}

}  // namespace
}  // namespace kavro::test
