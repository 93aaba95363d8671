#pragma once
// A table of abbreviations from `.debug_abbrev`: for each code a unit's entries
// use, the entry's tag, whether children follow it, and its attributes with the
// forms their values are written in.
#include <cstdint>
#include <span>
#include <vector>

#include "debuginfo/dwarf_section_view.h"

namespace kavro::debuginfo {

// One attribute of an abbreviation: which attribute, and the form its value takes.
struct AttributeEncoding {
    std::uint16_t name = 0;
    std::uint16_t form = 0;
    std::int64_t implicit_const = 0;  // the value itself, for DW_FORM_implicit_const
};

struct Abbreviation {
    std::uint64_t code = 0;
    std::uint16_t tag = 0;
    bool children = false;
    std::uint32_t first = 0;  // into the table's attributes
    std::uint32_t count = 0;
};

class AbbreviationTable {
public:
    // Reads the table at `offset` up to its closing code 0.
    AbbreviationTable(const SectionView& section, std::uint64_t offset);

    std::uint64_t offset() const { return offset_; }
    std::uint64_t end() const { return end_; }  // just past the closing code
    // The abbreviation of `code`; a code the table lacks is invalid input.
    const Abbreviation& find(std::uint64_t code) const;
    std::span<const AttributeEncoding> attributes(const Abbreviation& abbreviation) const {
        return {attributes_.data() + abbreviation.first, abbreviation.count};
    }

private:
    std::uint64_t offset_;
    std::uint64_t end_ = 0;
    std::vector<Abbreviation> abbreviations_;  // by code
    std::vector<AttributeEncoding> attributes_;
    // Codes 1 to N in order, as compilers number them: found by index.
    bool dense_ = true;
};

}  // namespace kavro::debuginfo
