/*
 * Recognises a COFF object that holds only import tables and reads out which names it defines,
 * refers to and imports. import_sections first sorts the sections into roles, or finds the object
 * ordinary; publics_of then picks the public symbol that stands for each role. With both at hand,
 * read_import_member tries the descriptor, then the export, and takes what remains as a
 * terminator. Names read by text_at are views into the section bytes, so those bytes must outlive
 * the result.
 */
#include "coff/import_member.h"

#include <cstring>

#include "bytes/byte_reader.h"
#include "bytes/failure.h"
#include "coff/coff_format.h"

namespace kavro::coff {

namespace {

constexpr std::string_view kImportSectionPrefix = ".idata$";
// "JMP [cell]" and two bytes of padding: GNU dlltool's stub.
constexpr std::uint32_t kLongestStub = 8;
// The field of an import descriptor that holds the address of the DLL's name.
constexpr std::uint32_t kDescriptorNameField = 12;
// Set in a cell that imports by ordinal: 0x80000005 means ordinal 5.
constexpr std::uint32_t kOrdinalFlag = 0x80000000;
// The pointer cell's public is the export's name after this prefix.
constexpr std::string_view kPointerPrefix = "__imp_";

bool has_contents(const Section& section) {
    return section.size != 0 || section.relocation_count != 0;
}

// Sections by their role in the import tables; 0 where the object has none.
struct ImportSections {
    std::int32_t descriptor = 0;  // .idata$2
    std::int32_t lookup = 0;      // .idata$4
    std::int32_t cells = 0;       // .idata$5
    std::int32_t hint_name = 0;   // .idata$6
    std::int32_t dll_link = 0;    // .idata$7
    std::int32_t stub = 0;        // .text
};

// Gives nothing as soon as one section with contents fits neither the stub nor the import prefix.
// Where two sections share a role, the first one keeps it.
std::optional<ImportSections> import_sections(const CoffObject& object) {
    ImportSections found;
    bool any_import_section = false;
    const auto& sections = object.sections();
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const Section& section = sections[i];
        if (!has_contents(section)) continue;
        // Section numbers count from 1, as in symbols, which leaves 0 free to mean that a role is
        // absent.
        const auto number = static_cast<std::int32_t>(i + 1);
        // Only one stub is accepted. A second .text with contents, or one longer than 8 bytes,
        // falls through to the prefix test below, fails it and makes the object an ordinary one.
        if (section.name == ".text" && found.stub == 0 && section.size <= kLongestStub &&
            !section.uninitialised()) {
            found.stub = number;
            continue;
        }
        if (!section.name.starts_with(kImportSectionPrefix) || section.uninitialised())
            return std::nullopt;
        any_import_section = true;
        std::int32_t* slot = nullptr;
        const std::string_view suffix = section.name.substr(kImportSectionPrefix.size());
        if (suffix == "2") slot = &found.descriptor;
        else if (suffix == "4") slot = &found.lookup;
        else if (suffix == "5") slot = &found.cells;
        else if (suffix == "6") slot = &found.hint_name;
        else if (suffix == "7") slot = &found.dll_link;
        // Other suffixes, such as the "3" of .idata$3, have no slot: they still mark the object as
        // an import member, but nothing is read from them.
        if (slot != nullptr && *slot == 0) *slot = number;
    }
    // A short .text alone is just a small function, not an import member.
    if (!any_import_section) return std::nullopt;
    return found;
}

// The number must be that of an existing section. Callers pass a role known to be present or a
// symbol's section after checking its range; 0 would index far outside the table.
const Section& section_of(const CoffObject& object, std::int32_t number) {
    return object.sections()[static_cast<std::size_t>(number - 1)];
}

// The zero-ended text at `offset` of a section, which must end inside it.
std::string_view text_at(const Section& section, std::uint64_t offset) {
    // The offset is checked before the pointer is formed, and this also keeps size - offset above
    // zero for the search.
    if (section.data == nullptr || offset >= section.size) fail_invalid_input();
    const std::uint8_t* start = section.data + offset;
    const void* zero = std::memchr(start, 0, section.size - offset);
    if (zero == nullptr) fail_invalid_input();
    return {reinterpret_cast<const char*>(start),
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start)};
}

// The 4-byte field at `offset` of a section, and the symbol its relocation names.
struct Field {
    std::uint32_t value = 0;
    std::optional<Symbol> target;
};

// Reads the stored value and looks for the first relocation at exactly this offset. With none,
// target stays empty and the value stands for itself; with one, the value is an addend to the
// symbol's address.
Field field_at(const CoffObject& object, std::int32_t number, std::uint32_t offset) {
    const Section& section = section_of(object, number);
    if (section.data == nullptr) fail_invalid_input();
    ByteReader reader(section.data, offset, section.size);
    Field field;
    field.value = reader.u32();
    for (std::uint32_t k = 0; k < section.relocation_count; ++k) {
        const Relocation relocation = object.relocation(section, k);
        // Relocation addresses include the section's virtual address: in a section at 0x1000,
        // address 0x100C matches offset 12.
        if (relocation.address - section.virtual_address != offset) continue;
        if (!object.is_symbol(relocation.symbol)) fail_invalid_input();
        field.target = object.symbol(relocation.symbol);
        break;
    }
    return field;
}

// Where a field's relocation points within this object: the section of the
// symbol, and the symbol's offset in it plus the addend the field holds.
struct Place {
    const Section* section = nullptr;
    std::uint64_t offset = 0;
};

Place place_pointed_at(const CoffObject& object, const Field& field) {
    const Symbol& target = *field.target;
    // Zero and negative section numbers mark undefined, absolute and debugging symbols, which have
    // no bytes here to point at.
    if (target.section <= 0 || static_cast<std::size_t>(target.section) > object.sections().size())
        fail_invalid_input();
    // The sum is made in 64 bits, so a large value plus an addend cannot wrap round to a small
    // offset that would pass the bounds checks of the callers.
    return {&section_of(object, target.section), std::uint64_t{target.value} + field.value};
}

bool undefined_external(const Symbol& symbol) {
    return symbol.section == kSymbolUndefined && symbol.storage_class == kClassExternal;
}

// The first external of another object that a section's relocations name.
std::string_view first_external_reference(const CoffObject& object, std::int32_t number) {
    const Section& section = section_of(object, number);
    for (std::uint32_t k = 0; k < section.relocation_count; ++k) {
        const Relocation relocation = object.relocation(section, k);
        if (!object.is_symbol(relocation.symbol)) fail_invalid_input();
        const Symbol target = object.symbol(relocation.symbol);
        if (undefined_external(target)) return target.name;
    }
    return {};
}

// The publics of the object, by the section that holds them.
struct Publics {
    std::optional<Symbol> descriptor, cell, stub, dll_link, first;
};

// Walks the symbol table once and keeps the first external defined in each role's section, and the
// first of them overall, which names a terminator that has nothing better.
Publics publics_of(const CoffObject& object, const ImportSections& sections) {
    Publics publics;
    for (std::uint32_t i = 0; i < object.symbol_count(); ++i) {
        if (!object.is_symbol(i)) continue;
        const Symbol symbol = object.symbol(i);
        // Dropping section numbers of 0 and below also keeps an undefined symbol from matching a
        // role that is absent, since that role is 0 as well.
        if (symbol.storage_class != kClassExternal || symbol.section <= 0) continue;
        if (!publics.first) publics.first = symbol;
        std::optional<Symbol>* slot = nullptr;
        if (symbol.section == sections.descriptor) slot = &publics.descriptor;
        else if (symbol.section == sections.cells && symbol.name.starts_with(kPointerPrefix))
            slot = &publics.cell;
        else if (symbol.section == sections.stub) slot = &publics.stub;
        else if (symbol.section == sections.dll_link) slot = &publics.dll_link;
        if (slot != nullptr && !*slot) *slot = symbol;
    }
    return publics;
}

ImportMember descriptor_member(const CoffObject& object, const ImportSections& sections,
                               const Publics& publics) {
    ImportMember member;
    member.role = ImportMemberRole::descriptor;
    if (publics.descriptor) member.defined = publics.descriptor->name;
    // The descriptor starts at its public's value, or at the start of the section without a
    // public; a public at 0 puts the name field at offset 12.
    const std::uint32_t name_field = (publics.descriptor ? publics.descriptor->value : 0) +
                                     kDescriptorNameField;
    const Field field = field_at(object, sections.descriptor, name_field);
    if (!field.target) return member;
    // An undefined external means that another member holds the name, so only the link to it is
    // kept. Otherwise the name must lie in this object, and place_pointed_at fails if it does not.
    if (undefined_external(*field.target)) member.referenced = field.target->name;
    else {
        const Place name = place_pointed_at(object, field);
        member.dll = text_at(*name.section, name.offset);
    }
    return member;
}

// An export member when its pointer cell holds something: the address of its hint
// and name, or an ordinal. A cell of zero ends a table.
std::optional<ImportMember> export_member(const CoffObject& object, const ImportSections& sections,
                                          const Publics& publics) {
    if (!publics.cell) return std::nullopt;
    const Field cell = field_at(object, sections.cells, publics.cell->value);
    ImportMember member;
    member.role = ImportMemberRole::export_entry;
    // A relocated cell points at a two-byte hint with the name right behind it: an entry at offset
    // 0 has its hint in bytes 0 and 1 and its name from byte 2.
    if (cell.target) {
        const Place entry = place_pointed_at(object, cell);
        if (entry.section->data == nullptr || entry.offset + 2 > entry.section->size)
            fail_invalid_input();
        member.ordinal = load_u16(entry.section->data + entry.offset);
        member.export_name = text_at(*entry.section, entry.offset + 2);
    } else if ((cell.value & kOrdinalFlag) != 0) {
        member.by_ordinal = true;
        // The cast keeps the low 16 bits, which drops the flag.
        member.ordinal = static_cast<std::uint16_t>(cell.value);
    } else {
        // Without a relocation or the flag there is no export here, and the caller goes on to read
        // the object as a terminator.
        return std::nullopt;
    }
    member.pointer_symbol = publics.cell->name;
    if (publics.stub) member.code_symbol = publics.stub->name;
    if (sections.dll_link != 0) member.referenced = first_external_reference(object, sections.dll_link);
    return member;
}

ImportMember terminator_member(const CoffObject& object, const ImportSections& sections,
                               const Publics& publics) {
    ImportMember member;
    member.role = ImportMemberRole::terminator;
    if (publics.dll_link) {
        member.defined = publics.dll_link->name;
        member.dll = text_at(section_of(object, sections.dll_link), publics.dll_link->value);
    } else if (publics.first) {
        member.defined = publics.first->name;
    }
    return member;
}

}  // namespace

std::optional<ImportMember> read_import_member(const CoffObject& object) {
    const std::optional<ImportSections> sections = import_sections(object);
    if (!sections) return std::nullopt;
    const Publics publics = publics_of(object, *sections);
    // The descriptor section decides first, so an object that has one is never read as an export,
    // even if it also holds a pointer cell.
    if (sections->descriptor != 0) return descriptor_member(object, *sections, publics);
    if (std::optional<ImportMember> entry = export_member(object, *sections, publics)) return entry;
    return terminator_member(object, *sections, publics);
}

std::optional<ImportMember> read_import_member(const std::uint8_t* data, std::size_t size) {
    // The size test must come first, as the machine field takes two bytes.
    if (size < 2 || load_u16(data) != kMachineI386) return std::nullopt;
    const CoffObject object(data, size, false);
    return read_import_member(object);
}

}  // namespace kavro::coff
