/*
 * Gathers sections, relocations and symbols in memory, then lays them out as header, section
 * table, section contents, symbol table and string table. File positions are worked out while the
 * parts are still separate buffers, so the order in which they are joined at the end must match
 * that arithmetic. Callers link the pieces by the numbers handed back: sections count from 1, and
 * symbol indexes count auxiliary records too. Relocations should be added before the section's own
 * symbol, which copies their count when it is made.
 */
#include "support/coff_builder.h"

#include "coff/translate_coff.h"

namespace kavro::test {

namespace {

void put(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// An 8-byte name field: the name itself, or a string-table offset in `form`.
Bytes name_field(const std::string& name, Bytes& strings, bool section) {
    // The zero fill pads short names; a name of exactly 8 characters fills the field and has no
    // terminator.
    Bytes field(8, 0);
    if (name.size() <= 8) {
        std::copy(name.begin(), name.end(), field.begin());
        return field;
    }
    // `strings` leaves out the size field, hence the 4: the first long name gets offset 4, and
    // after a 10-character name with its terminator the next gets 15.
    const std::size_t offset = strings.size() + 4;  // the table begins with its size
    strings.insert(strings.end(), name.begin(), name.end());
    strings.push_back(0);
    if (section) {
        // Sections write the offset as decimal text, such as "/4". Symbols keep four zero bytes
        // and put the binary offset in the last four.
        const std::string text = "/" + std::to_string(offset);
        std::copy(text.begin(), text.end(), field.begin());
    } else {
        const Bytes at = u32(static_cast<std::uint32_t>(offset));
        std::copy(at.begin(), at.end(), field.begin() + 4);
    }
    return field;
}

constexpr std::uint8_t kBigobjClassId[16] = {0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                                             0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8};

}  // namespace

std::uint32_t coff_aligned(std::uint32_t characteristics, std::uint32_t bytes) {
    // The field holds the exponent plus one, so the loop stops at the first power of two not below
    // `bytes`: 4 gives 3, 16 gives 5, and 12 is rounded up to 5 as well. The old alignment bits
    // are cleared before the new ones go in.
    std::uint32_t field = 1;
    while ((1u << (field - 1)) < bytes) ++field;
    return (characteristics & ~0x00F00000u) | (field << 20);
}

std::int32_t CoffBuilder::section(std::string name, std::uint32_t characteristics, Bytes data) {
    // The size is taken before `data` is moved from.
    const auto size = static_cast<std::uint32_t>(data.size());
    sections_.push_back(Section{std::move(name), characteristics, std::move(data), size, {}});
    return static_cast<std::int32_t>(sections_.size());
}

std::int32_t CoffBuilder::bss(std::string name, std::uint32_t characteristics, std::uint32_t size) {
    // The size is kept without any bytes, so the section table shows it while the data position
    // stays 0.
    sections_.push_back(Section{std::move(name), characteristics, {}, size, {}});
    return static_cast<std::int32_t>(sections_.size());
}

void CoffBuilder::relocate(std::int32_t section, std::uint32_t offset, std::uint32_t symbol,
                           std::uint16_t type) {
    // Section numbers start at 1; 0 or an unknown number makes `at` throw.
    sections_.at(static_cast<std::size_t>(section - 1)).relocations.push_back({offset, symbol, type});
}

std::uint32_t CoffBuilder::symbol(std::string name, std::uint32_t value, std::int32_t section,
                                  std::uint8_t storage_class, std::vector<Bytes> aux_records,
                                  std::uint16_t type) {
    // The index is the entry count before this symbol. A symbol at index 0 with one auxiliary
    // record takes entries 0 and 1, so the next symbol gets index 2.
    const std::uint32_t index = entries_;
    entries_ += 1 + static_cast<std::uint32_t>(aux_records.size());
    symbols_.push_back(
        Symbol{std::move(name), value, section, storage_class, std::move(aux_records), type, false});
    return index;
}

std::uint32_t CoffBuilder::section_symbol(std::int32_t section, std::uint8_t selection,
                                          std::uint32_t associated) {
    const Section& defined = sections_.at(static_cast<std::size_t>(section - 1));
    // Size and relocation count are copied now, so relocations added later are not counted here.
    // The fields add up to the 18 bytes of an ordinary auxiliary record.
    Bytes aux = cat({u32(defined.size), u16(static_cast<std::uint16_t>(defined.relocations.size())),
                     u16(0), u32(0), u16(static_cast<std::uint16_t>(associated)), {selection},
                     {0, 0, 0}});
    const std::uint32_t index = symbol(defined.name, 0, section, kStaticClass, {aux});
    symbols_.back().section_definition = true;
    return index;
}

Bytes CoffBuilder::build() const { return build(false); }
Bytes CoffBuilder::build_bigobj() const { return build(true); }

Bytes CoffBuilder::build(bool bigobj) const {
    const std::size_t header = bigobj ? 56 : 20;
    const std::size_t symbol_size = bigobj ? 20 : 18;
    Bytes strings;  // the string table's names, after its 4-byte size
    // `at` is the file position of the next content byte, starting after the header and the
    // 40-byte section entries: two sections in the ordinary layout give 20 + 80 = 100. It must
    // advance by exactly what is put into `contents`.
    std::size_t at = header + 40 * sections_.size();
    Bytes section_table;
    Bytes contents;
    for (const Section& section : sections_) {
        const std::size_t data_at = section.data.empty() ? 0 : at;
        at += section.data.size();
        // More than 65,534 relocations: the count goes into a first entry of its own.
        const bool overflow = section.relocations.size() > 0xFFFE;
        const std::size_t relocations_at = section.relocations.empty() ? 0 : at;
        // Each relocation takes 10 bytes, and so does the extra count entry. With 65,535
        // relocations the 16-bit field holds 0xFFFF, the flag 0x01000000 is set and the first
        // entry says 65,536, since it counts itself.
        at += 10 * (section.relocations.size() + (overflow ? 1 : 0));
        put(section_table, name_field(section.name, strings, true));
        put(section_table, cat({u32(0), u32(0), u32(section.size), u32(static_cast<std::uint32_t>(data_at)),
                                u32(static_cast<std::uint32_t>(relocations_at)), u32(0),
                                u16(overflow ? 0xFFFF : static_cast<std::uint16_t>(section.relocations.size())),
                                u16(0), u32(section.characteristics | (overflow ? 0x01000000 : 0))}));
        put(contents, section.data);
        if (overflow)
            put(contents, cat({u32(static_cast<std::uint32_t>(section.relocations.size() + 1)), u32(0), u16(0)}));
        for (const Relocation& relocation : section.relocations)
            put(contents, cat({u32(relocation.offset), u32(relocation.symbol), u16(relocation.type)}));
    }
    Bytes symbol_table;
    for (const Symbol& symbol : symbols_) {
        put(symbol_table, name_field(symbol.name, strings, false));
        put(symbol_table, u32(symbol.value));
        if (bigobj)
            put(symbol_table, u32(static_cast<std::uint32_t>(symbol.section)));
        else
            put(symbol_table, u16(static_cast<std::uint16_t>(symbol.section)));
        put(symbol_table, cat({u16(symbol.type), {symbol.storage_class},
                               {static_cast<std::uint8_t>(symbol.aux.size())}}));
        // Taken by value, so padding to the 20-byte entries of the large layout leaves the stored
        // record alone and the same builder can be built again in either layout.
        for (Bytes aux : symbol.aux) {
            aux.resize(symbol_size, 0);
            put(symbol_table, aux);
        }
    }
    Bytes out;
    // After the loop over the sections, `at` is the end of the contents, where the symbol table
    // begins.
    const auto symbols_at = static_cast<std::uint32_t>(at);
    const auto sections = static_cast<std::uint32_t>(sections_.size());
    if (bigobj) {
        put(out, cat({u16(0), u16(0xFFFF), u16(2), u16(machine), u32(0)}));
        out.insert(out.end(), std::begin(kBigobjClassId), std::end(kBigobjClassId));
        put(out, cat({u32(0), u32(0), u32(0), u32(0), u32(sections), u32(symbols_at), u32(entries_)}));
    } else {
        put(out, cat({u16(machine), u16(static_cast<std::uint16_t>(sections)), u32(0), u32(symbols_at),
                      u32(entries_), u16(0), u16(0)}));
    }
    put(out, section_table);
    put(out, contents);
    put(out, symbol_table);
    // The size counts its own 4 bytes, so a table without names still says 4. It can be written
    // only now that section and symbol names have all been added.
    put(out, u32(static_cast<std::uint32_t>(strings.size() + 4)));
    put(out, strings);
    return out;
}

Bytes translated(const Bytes& coff) {
    // Input that is not recognised fails the running test and yields no bytes, so the caller still
    // goes on.
    std::optional<OutputStream> module = translate_coff(coff.data(), coff.size());
    if (!module) {
        ADD_FAILURE() << "not read as a COFF object";
        return {};
    }
    return Bytes(module->data(), module->data() + module->cursor());
}

}  // namespace kavro::test
