#include "coff/section_plan.h"

#include <algorithm>
#include <array>
#include <unordered_map>

#include "coff/coff_format.h"
#include "coff/refusals.h"
#include "coff/section_groups.h"
#include "bytes/failure.h"

namespace kavro::coff {

namespace {

// OMF can state alignments up to a 256-byte page.
constexpr std::uint32_t kLargestAlignment = 256;
// The routines that call static constructors begin on a paragraph, as functions do.
constexpr std::uint32_t kRoutineAlignment = 16;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Unwind tables (GCC's `.eh_frame`, and `.eh_frame$<function>` for an inline
// function): a Delphi program registers none, so nothing can use them, unless
// code or data of the module refers to them.
bool is_unwind_table(std::string_view name) {
    return name == ".eh_frame" || starts_with(name, ".eh_frame$");
}

bool is_dropped(const Section& section) {
    return is_dropped_section(section.name, section.characteristics);
}

std::string_view class_of(const Section& section) {
    if ((section.characteristics & kSectionCode) != 0) return "CODE";
    if (section.uninitialised()) return "BSS";
    if ((section.characteristics & kSectionWrite) == 0) return "CONST";
    return "DATA";
}

bool is_comdat_selection(std::uint8_t selection) {
    return selection == kSelectNoDuplicates || selection == kSelectAny ||
           selection == kSelectSameSize || selection == kSelectExactMatch ||
           selection == kSelectLargest;
}

// What the symbol table says about each section: its definition (for COMDATs),
// the first other symbol defined in it, and how many external symbols it defines.
struct SectionSymbols {
    bool has_definition = false;
    SectionDefinition definition;
    bool has_first_symbol = false;
    std::uint32_t first_symbol = 0;
    std::uint32_t externals = 0;
};

std::vector<SectionSymbols> symbols_by_section(const CoffObject& object) {
    std::vector<SectionSymbols> found(object.sections().size());
    for (std::uint32_t i = 0; i < object.symbol_count(); ++i) {
        if (!object.is_symbol(i)) continue;
        const Symbol symbol = object.symbol(i);
        if (symbol.section <= 0 || static_cast<std::size_t>(symbol.section) > found.size()) continue;
        SectionSymbols& section = found[static_cast<std::size_t>(symbol.section) - 1];
        if (is_section_definition(symbol)) {
            if (!section.has_definition) section.definition = object.section_definition(symbol);
            section.has_definition = true;
            continue;
        }
        if (symbol.storage_class != kClassExternal && symbol.storage_class != kClassStatic) continue;
        if (symbol.storage_class == kClassExternal) ++section.externals;
        if (!section.has_first_symbol) section.first_symbol = i;
        section.has_first_symbol = true;
    }
    return found;
}

// The role of a section that is not associative. A COMDAT becomes COMDAT records
// when OMF can state it: a COMDAT's one public lies at its first byte. Otherwise it
// is laid out as ordinary data of its segment, which is where the conversion would
// put its COMDAT records anyway: a virtual table behind its type information, a
// second public, a static function (reached by segment-relative fixups like any
// static, so it needs no name), and a section with no symbol but its own (GCC's
// unwind entry of an inline function), kept once per module.
void plan_role(const CoffObject& object, const Section& section, const SectionSymbols& symbols,
               SectionPlan& plan) {
    if (is_dropped(section)) return;
    plan.role = SectionRole::ordinary;
    if ((section.characteristics & kSectionComdat) == 0) return;
    if (!symbols.has_definition) fail_invalid_input();
    plan.selection = symbols.definition.selection;
    if (plan.selection == kSelectAssociative) return;
    if (!is_comdat_selection(plan.selection)) fail_invalid_input();
    if (!symbols.has_first_symbol) return;
    const Symbol symbol = object.symbol(symbols.first_symbol);
    if (symbol.storage_class == kClassExternal && symbol.value == 0 && symbols.externals == 1) {
        plan.role = SectionRole::comdat;
        plan.comdat_symbol = symbols.first_symbol;
    }
}

// An associative COMDAT goes with the section it is associated with: carried as
// ordinary data when that one is carried, dropped with it otherwise. Chains are
// followed once: every section on a chain takes the role found at its end.
void plan_associative(const std::vector<SectionSymbols>& symbols, std::vector<SectionPlan>& plans) {
    enum : std::uint8_t { unvisited, on_path, resolved };
    const std::size_t count = plans.size();
    const auto follows = [&](std::size_t s) {
        return plans[s].role != SectionRole::dropped && plans[s].selection == kSelectAssociative;
    };
    std::vector<std::uint8_t> state(count, unvisited);
    std::vector<std::size_t> path;
    for (std::size_t i = 0; i < count; ++i) {
        if (!follows(i) || state[i] == resolved) continue;
        path.clear();
        std::size_t end = i;
        while (follows(end) && state[end] != resolved) {
            if (state[end] == on_path) fail_invalid_input();  // a cycle
            state[end] = on_path;
            path.push_back(end);
            const std::uint32_t next = symbols[end].definition.associated_section;
            if (next == 0 || next > count) fail_invalid_input();
            end = next - 1;
        }
        const SectionRole role =
            plans[end].role == SectionRole::dropped ? SectionRole::dropped : SectionRole::ordinary;
        for (const std::size_t s : path) {
            plans[s].role = role;
            state[s] = resolved;
        }
    }
}

// Unwind tables are left out as debugging information is, except those that a
// carried section refers to; what a kept table refers to is looked at in turn.
// `unwind_roles` holds, per section, the role of an unwind table that was left
// out (dropped for every other section).
void keep_referenced_unwind_tables(const CoffObject& object, const std::vector<SectionRole>& unwind_roles,
                                   std::vector<SectionPlan>& plans) {
    std::vector<std::uint32_t> to_scan;
    for (std::uint32_t s = 0; s < plans.size(); ++s)
        if (plans[s].role != SectionRole::dropped) to_scan.push_back(s);
    while (!to_scan.empty()) {
        const Section& section = object.sections()[to_scan.back()];
        to_scan.pop_back();
        for (std::uint32_t k = 0; k < section.relocation_count; ++k) {
            const std::uint32_t symbol = object.relocation(section, k).symbol;
            if (!object.is_symbol(symbol)) continue;  // told when the relocations are checked
            const std::int32_t number = object.symbol_section(symbol);
            if (number <= 0 || static_cast<std::size_t>(number) > plans.size()) continue;
            const std::uint32_t target = static_cast<std::uint32_t>(number) - 1;
            if (unwind_roles[target] == SectionRole::dropped || plans[target].role != SectionRole::dropped)
                continue;
            plans[target].role = unwind_roles[target];
            to_scan.push_back(target);
        }
    }
}

std::uint64_t align_up(std::uint64_t value, std::uint32_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

void lay_out(const CoffObject& object, SegmentPlan& segment, std::vector<SectionPlan>& plans) {
    const std::vector<Section>& sections = object.sections();
    const auto by_order = [&](std::uint32_t a, std::uint32_t b) {
        return group_name(sections[a].name).order < group_name(sections[b].name).order;
    };
    const auto comdats_begin = std::stable_partition(
        segment.sections.begin(), segment.sections.end(),
        [&](std::uint32_t s) { return plans[s].role == SectionRole::ordinary; });
    std::stable_sort(segment.sections.begin(), comdats_begin, by_order);
    std::stable_sort(comdats_begin, segment.sections.end(), by_order);

    std::uint64_t end = 0;
    bool routines_placed = segment.routines_size == 0;
    const auto place_routines = [&] {
        const std::uint64_t start = align_up(end, kRoutineAlignment);
        segment.routines_offset = static_cast<std::uint32_t>(start);
        segment.length = static_cast<std::uint32_t>(start + segment.routines_size);
        segment.alignment = std::max(segment.alignment, kRoutineAlignment);
        end = start + segment.routines_size;
        routines_placed = true;
    };
    SectionPlan* previous_comdat = nullptr;
    for (const std::uint32_t s : segment.sections) {
        SectionPlan& plan = plans[s];
        if (!routines_placed && plan.role == SectionRole::comdat) place_routines();
        plan.alignment = sections[s].alignment();
        if (plan.alignment > kLargestAlignment) fail_with(alignment_message(sections[s].name, plan.alignment));
        segment.alignment = std::max(segment.alignment, plan.alignment);
        const std::uint64_t start = align_up(end, plan.alignment);
        if (plan.role == SectionRole::ordinary) {
            plan.offset = static_cast<std::uint32_t>(start);
            segment.length = static_cast<std::uint32_t>(start + sections[s].size);
        } else if (previous_comdat == nullptr) {
            segment.length = static_cast<std::uint32_t>(start);
        } else {
            previous_comdat->padding = static_cast<std::uint32_t>(start - end);
        }
        if (plan.role == SectionRole::comdat) previous_comdat = &plan;
        end = start + sections[s].size;
        if (end > UINT32_MAX) fail_invalid_input();
    }
    if (!routines_placed) place_routines();
    if (end > UINT32_MAX) fail_invalid_input();
}

// Tables of static constructors and destructors go with the module's data, where
// the Delphi linker takes them, at fixed offsets that their routines call through;
// the routines go at the end of the code in _TEXT, which is made if the module has
// no code of its own.
void plan_static_routines(const CoffObject& object, SectionLayout& layout,
                          std::unordered_map<std::string_view, std::size_t>& segment_of_group) {
    std::vector<std::uint8_t> carried(layout.sections.size());
    for (std::size_t s = 0; s < carried.size(); ++s)
        carried[s] = layout.sections[s].role != SectionRole::dropped;
    layout.constructors.calls = table_entries(object, TableKind::constructors, carried);
    layout.destructors.calls = table_entries(object, TableKind::destructors, carried);
    const std::size_t constructors = layout.constructors.calls.size();
    const std::size_t destructors = layout.destructors.calls.size();
    if (constructors == 0 && destructors == 0) return;
    const auto [found, added] = segment_of_group.try_emplace(".text", layout.segments.size());
    if (added) {
        SegmentPlan& segment = layout.segments.emplace_back();
        segment.name = kKnownSections[0].segment;
        segment.class_name = kKnownSections[0].class_name;
    }
    SegmentPlan& code = layout.segments[found->second];
    code.routines_size = (constructors != 0 ? routine_size(constructors) : 0) +
                         (destructors != 0 ? routine_size(destructors) : 0);
    layout.code_segment = static_cast<std::uint16_t>(found->second + 1);
}

}  // namespace

std::uint8_t omf_alignment(std::uint32_t bytes) {
    if (bytes <= 1) return 1;   // byte
    if (bytes == 2) return 2;   // word
    if (bytes == 4) return 5;   // doubleword
    if (bytes <= 16) return 3;  // paragraph
    return 4;                   // page
}

SectionLayout plan_sections(const CoffObject& object) {
    const std::vector<Section>& sections = object.sections();
    const std::vector<SectionSymbols> symbols = symbols_by_section(object);
    SectionLayout layout;
    layout.sections.resize(sections.size());
    std::vector<SectionRole> unwind_roles(sections.size(), SectionRole::dropped);
    bool has_unwind_tables = false;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SectionPlan& plan = layout.sections[i];
        plan_role(object, sections[i], symbols[i], plan);
        if (plan.role == SectionRole::dropped || !is_unwind_table(sections[i].name)) continue;
        unwind_roles[i] = plan.role;
        plan.role = SectionRole::dropped;
        has_unwind_tables = true;
    }
    plan_associative(symbols, layout.sections);
    if (has_unwind_tables) keep_referenced_unwind_tables(object, unwind_roles, layout.sections);

    std::unordered_map<std::string_view, std::size_t> segment_of_group;
    for (std::uint32_t i = 0; i < sections.size(); ++i) {
        SectionPlan& plan = layout.sections[i];
        if (plan.role == SectionRole::dropped) continue;
        const bool table = table_kind(sections[i].name) != TableKind::none;
        // A table is called through at its offset, which a COMDAT has not.
        if (table) plan.role = SectionRole::ordinary;
        const std::string_view base = table ? kKnownSections[1].base : group_name(sections[i].name).base;
        const auto [found, added] = segment_of_group.try_emplace(base, layout.segments.size());
        if (added) {
            SegmentPlan& segment = layout.segments.emplace_back();
            segment.name = base;
            segment.class_name = class_of(sections[i]);
            for (const KnownSection& known : kKnownSections) {
                if (base != known.base) continue;
                segment.name = known.segment;
                segment.class_name = known.class_name;
            }
        }
        plan.segment = static_cast<std::uint16_t>(std::min<std::size_t>(found->second + 1, 0xFFFF));
        layout.segments[found->second].sections.push_back(i);
    }
    plan_static_routines(object, layout, segment_of_group);
    for (SegmentPlan& segment : layout.segments) lay_out(object, segment, layout.sections);
    if (layout.code_segment != 0) {
        const SegmentPlan& code = layout.segments[layout.code_segment - 1];
        layout.constructors.offset = code.routines_offset;
        layout.destructors.offset =
            code.routines_offset +
            (layout.constructors.calls.empty() ? 0 : routine_size(layout.constructors.calls.size()));
    }
    return layout;
}

}  // namespace kavro::coff
