/*
 * Decodes one abbreviation table and looks its entries up by code. The constructor does all the
 * decoding and refuses malformed tables, so find() and attributes() only read. The attribute lists
 * lie back to back in one shared vector, and an abbreviation records the start and length of its
 * slice, which stays valid when the abbreviations are sorted.
 */
#include "debuginfo/dwarf_abbreviations.h"

#include <algorithm>

#include "bytes/failure.h"
#include "debuginfo/dwarf_format.h"

namespace kavro::debuginfo {

AbbreviationTable::AbbreviationTable(const SectionView& section, std::uint64_t offset)
    : offset_(offset) {
    if (offset >= section.size()) fail_invalid_input();
    ByteReader reader = section.reader(static_cast<std::size_t>(offset));
    for (;;) {
        const std::uint64_t code = reader.uleb128();
        if (code == 0) break;
        Abbreviation abbreviation;
        abbreviation.code = code;
        const std::uint64_t tag = reader.uleb128();
        if (tag == 0 || tag > 0xFFFF) fail_invalid_input();
        abbreviation.tag = static_cast<std::uint16_t>(tag);
        abbreviation.children = reader.u8() != 0;
        abbreviation.first = static_cast<std::uint32_t>(attributes_.size());
        for (;;) {
            const std::uint64_t name = reader.uleb128();
            const std::uint64_t form = reader.uleb128();
            if (name == 0 && form == 0) break;
            if (name == 0 || name > 0xFFFF || form == 0 || form > 0xFFFF) fail_invalid_input();
            AttributeEncoding attribute{static_cast<std::uint16_t>(name), static_cast<std::uint16_t>(form), 0};
            if (form == dwarf::kFormImplicitConst) attribute.implicit_const = reader.sleb128();
            attributes_.push_back(attribute);
        }
        abbreviation.count = static_cast<std::uint32_t>(attributes_.size()) - abbreviation.first;
        // Codes 1, 2, 3 keep the table dense; with 1, 2, 5 the third differs from 2 + 1, so find()
        // has to search instead of indexing.
        if (abbreviation.code != abbreviations_.size() + 1) dense_ = false;
        abbreviations_.push_back(abbreviation);
    }
    end_ = reader.position();
    if (!dense_) {
        std::sort(abbreviations_.begin(), abbreviations_.end(),
                  [](const Abbreviation& a, const Abbreviation& b) { return a.code < b.code; });
        // Duplicates are neighbours after the sort. A dense table needs no such check, as its
        // codes equal their positions plus one.
        for (std::size_t k = 1; k < abbreviations_.size(); ++k)
            if (abbreviations_[k].code == abbreviations_[k - 1].code) fail_invalid_input();
    }
}

const Abbreviation& AbbreviationTable::find(std::uint64_t code) const {
    if (dense_) {
        // Code 0 is refused here because code - 1 would wrap below.
        if (code == 0 || code > abbreviations_.size()) fail_invalid_input();
        return abbreviations_[static_cast<std::size_t>(code - 1)];
    }
    const auto found = std::lower_bound(
        abbreviations_.begin(), abbreviations_.end(), code,
        [](const Abbreviation& abbreviation, std::uint64_t c) { return abbreviation.code < c; });
    if (found == abbreviations_.end() || found->code != code) fail_invalid_input();
    return *found;
}

}  // namespace kavro::debuginfo
