#pragma once
// The units of `.debug_info` and their debugging information entries, read one
// after the other through their abbreviations. Of each entry's attributes the
// reader keeps those a declaration needs, already sorted by the class of their
// form (constant, flag, reference, string); every other attribute is skipped by
// its form's size.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "debuginfo/dwarf_abbreviations.h"
#include "debuginfo/dwarf_section_view.h"

namespace kavro::debuginfo {

struct DwarfSections {
    SectionView info;
    SectionView abbrev;
    SectionView str;
    SectionView line_str;
    SectionView str_offsets;
};

struct UnitHeader {
    std::size_t offset = 0;       // of the header in .debug_info
    std::size_t end = 0;          // of the unit
    std::size_t first_entry = 0;
    std::uint16_t version = 0;
    std::uint8_t unit_type = 0;   // as version 5 numbers them; compile before it
    std::uint8_t address_size = 0;
    std::uint64_t abbrev_offset = 0;
};

// The header of the unit at `offset`. The 64-bit format is refused as invalid
// input, like any version outside 2 to 5.
UnitHeader read_unit_header(const SectionView& info, std::size_t offset);

// A constant attribute: its bits as written, and how wide they were written.
struct Constant {
    bool present = false;
    bool is_signed = false;  // sdata and implicit_const carry their sign
    unsigned width = 0;      // bytes of a dataN form; 0 for the LEB128 forms
    std::uint64_t bits = 0;

    // The value, sign-extended from its width when `signed_type` says so.
    std::int64_t value(bool signed_type) const;
};

struct Reference {
    enum class State : std::uint8_t { absent, here, elsewhere };  // elsewhere: a type unit, another file
    State state = State::absent;
    std::uint64_t offset = 0;  // in .debug_info
};

struct StringField {
    std::uint16_t form = 0;  // 0: absent
    std::uint64_t value = 0;
    std::string_view text;   // an inline string
};

enum class MemberLocation : std::uint8_t { absent, offset, unsupported };

struct Entry {
    std::size_t offset = 0;
    std::uint16_t tag = 0;
    bool children = false;
    StringField name;
    StringField linkage_name;
    Reference type;
    Reference abstract_origin;
    Reference completed_declaration;  // the declaration a definition completes
    Constant byte_size;
    Constant bit_size;
    Constant bit_offset;
    Constant data_bit_offset;
    Constant const_value;
    Constant encoding;
    Constant calling_convention;
    Constant lower_bound;
    Constant upper_bound;
    Constant count;
    Constant str_offsets_base;
    bool variable_bound = false;  // a bound computed at run time
    MemberLocation member_location = MemberLocation::absent;
    std::uint64_t member_offset = 0;
    bool external = false;
    bool declaration = false;
    bool has_code = false;      // low_pc, ranges or entry_pc: code of its own here
    bool has_location = false;
    bool vector = false;
};

class EntryReader {
public:
    EntryReader(const DwarfSections& sections, const UnitHeader& unit,
                const AbbreviationTable& abbreviations);

    bool at_end() const { return reader_.at_end(); }
    // Reads the next entry; false for the null entry that ends a list of children.
    bool next(Entry& entry);
    // The text of a string attribute; empty when it is absent or in another file.
    std::string_view string(const StringField& field) const;
    // The unit's string offsets table starts here (DW_AT_str_offsets_base).
    void set_str_offsets_base(std::uint64_t base) { str_offsets_base_ = base; }

private:
    void read_attribute(const AttributeEncoding& attribute, std::uint16_t form, Entry& entry, unsigned depth);

    const DwarfSections& sections_;
    const UnitHeader& unit_;
    const AbbreviationTable& abbreviations_;
    ByteReader reader_;
    std::uint64_t str_offsets_base_ = 8;  // just past the table's own header
};

}  // namespace kavro::debuginfo
