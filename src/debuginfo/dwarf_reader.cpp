#include "debuginfo/dwarf_reader.h"

#include <iterator>
#include <map>
#include <memory>

#include "bytes/failure.h"
#include "debuginfo/dwarf_entries.h"
#include "debuginfo/dwarf_format.h"
#include "debuginfo/dwarf_model_builder.h"

namespace kavro::debuginfo {

namespace {

using AbbreviationTables = std::map<std::uint64_t, std::unique_ptr<AbbreviationTable>>;

// Units share tables or have their own, which never overlap: a table that
// begins inside another is refused, so each byte of the section is read once.
const AbbreviationTable& abbreviations_at(const SectionView& abbrev, std::uint64_t offset,
                                          AbbreviationTables& tables) {
    const auto next = tables.lower_bound(offset);
    if (next != tables.end() && next->first == offset) return *next->second;
    if (next != tables.begin() && std::prev(next)->second->end() > offset) fail_invalid_input();
    auto table = std::make_unique<AbbreviationTable>(abbrev, offset);
    if (next != tables.end() && table->end() > next->first) fail_invalid_input();
    return *tables.emplace(offset, std::move(table)).first->second;
}

void read_unit(const DwarfSections& sections, const UnitHeader& unit, const AbbreviationTable& table,
               DwarfModelBuilder& builder) {
    EntryReader reader(sections, unit, table);
    builder.begin_unit(unit, reader);
    Entry entry;
    if (!reader.next(entry)) return;
    if (entry.str_offsets_base.present) reader.set_str_offsets_base(entry.str_offsets_base.bits);
    builder.enter(entry);
    // The unit's entry and its children, up to the null entry that closes them;
    // a unit may end without that entry.
    while (builder.in_unit() && !reader.at_end()) {
        if (reader.next(entry)) builder.enter(entry);
        else builder.leave();
    }
}

}  // namespace

std::optional<DebugModule> read_dwarf(const DebugSections& sections) {
    const DebugSection* info = find_section(sections, ".debug_info");
    if (info == nullptr) return std::nullopt;
    const DwarfSections dwarf{SectionView(info), SectionView(find_section(sections, ".debug_abbrev")),
                              SectionView(find_section(sections, ".debug_str")),
                              SectionView(find_section(sections, ".debug_line_str")),
                              SectionView(find_section(sections, ".debug_str_offsets"))};
    AbbreviationTables tables;
    DwarfModelBuilder builder;
    for (std::size_t offset = 0; offset < dwarf.info.size();) {
        const UnitHeader unit = read_unit_header(dwarf.info, offset);
        offset = unit.end;
        // Type units and the skeletons of split units hold nothing this module defines.
        if (unit.unit_type != dwarf::kUnitCompile && unit.unit_type != dwarf::kUnitPartial) continue;
        read_unit(dwarf, unit, abbreviations_at(dwarf.abbrev, unit.abbrev_offset, tables), builder);
    }
    return builder.finish();
}

}  // namespace kavro::debuginfo
