#include "coff/static_tables.h"

#include <algorithm>
#include <tuple>

#include "coff/coff_format.h"

namespace kavro::coff {

namespace {

// How a runtime orders one family of tables: the rank of a section within its
// family and the text its sections are sorted by; whether the runtime then calls
// the whole family's entries from the last to the first.
struct TablePlace {
    TableKind kind = TableKind::none;
    std::uint8_t family = 0;  // .CRT, .init_array and .fini_array, .ctors and .dtors
    std::uint8_t rank = 0;
    std::string_view key;
    bool backwards = false;
};

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// `.name` itself, or `.name.NNNNN` with a priority: rank 0 for the one that the
// linker lays out first.
bool prioritised(std::string_view section, std::string_view base, bool plain_first,
                 TablePlace& place) {
    if (section == base) {
        place.rank = plain_first ? 0 : 1;
        return true;
    }
    if (section.size() <= base.size() + 1 || !starts_with(section, base) ||
        section[base.size()] != '.')
        return false;
    place.rank = plain_first ? 1 : 0;
    place.key = section.substr(base.size() + 1);
    return true;
}

// Linkers for Windows sort .CRT$XC* and .CRT$XT* by the text after "$", and the C
// runtime calls each range from its first entry on. GCC's runtime for Windows
// calls .ctors (then .ctors.NNNNN, sorted by name, NNNNN being 65535 less the
// priority) from the last entry back, .dtors from the first on; the ELF runtime
// calls .init_array.NNNNN (the priority itself) sorted, then .init_array, from the
// first entry on, and .fini_array from the last back.
TablePlace table_place(std::string_view name) {
    TablePlace place;
    if (starts_with(name, ".CRT$XC") || starts_with(name, ".CRT$XT")) {
        place.kind = name[6] == 'C' ? TableKind::constructors : TableKind::destructors;
        place.family = 0;
        place.key = name.substr(5);
        return place;
    }
    struct Family {
        std::string_view base;
        TableKind kind;
        std::uint8_t family;
        bool plain_first;
        bool backwards;
    };
    static constexpr Family kFamilies[] = {
        {".init_array", TableKind::constructors, 1, false, false},
        {".fini_array", TableKind::destructors, 1, false, true},
        {".ctors", TableKind::constructors, 2, true, true},
        {".dtors", TableKind::destructors, 2, true, false},
    };
    for (const Family& f : kFamilies) {
        if (!prioritised(name, f.base, f.plain_first, place)) continue;
        place.kind = f.kind;
        place.family = f.family;
        place.backwards = f.backwards;
        return place;
    }
    return TablePlace{};
}

}  // namespace

TableKind table_kind(std::string_view section_name) { return table_place(section_name).kind; }

std::vector<TableEntry> table_entries(const CoffObject& object, TableKind kind,
                                      const std::vector<std::uint8_t>& carried) {
    const std::vector<Section>& sections = object.sections();
    struct Placed {
        TablePlace place;
        std::uint32_t section;
    };
    std::vector<Placed> tables;
    for (std::uint32_t s = 0; s < sections.size(); ++s) {
        const TablePlace place = table_place(sections[s].name);
        if (place.kind == kind && carried[s] != 0) tables.push_back({place, s});
    }
    std::stable_sort(tables.begin(), tables.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.place.family, a.place.rank, a.place.key) <
               std::tie(b.place.family, b.place.rank, b.place.key);
    });

    std::vector<TableEntry> entries;
    std::size_t family_start = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const Section& section = sections[tables[t].section];
        std::vector<std::uint32_t> offsets;
        for (std::uint32_t k = 0; k < section.relocation_count; ++k) {
            const Relocation relocation = object.relocation(section, k);
            const std::uint32_t offset = relocation.address - section.virtual_address;
            if (relocation.type == kRelocationDir32 && offset % 4 == 0) offsets.push_back(offset);
        }
        std::sort(offsets.begin(), offsets.end());
        offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
        for (const std::uint32_t offset : offsets) entries.push_back({tables[t].section, offset});
        const bool family_ends =
            t + 1 == tables.size() || tables[t + 1].place.family != tables[t].place.family;
        if (!family_ends) continue;
        if (tables[t].place.backwards)
            std::reverse(entries.begin() + static_cast<long>(family_start), entries.end());
        family_start = entries.size();
    }
    return entries;
}

std::string routine_name(TableKind kind, std::string_view module_name) {
    const std::size_t dot = module_name.rfind('.');
    if (dot != std::string_view::npos && dot != 0) module_name = module_name.substr(0, dot);
    std::string name = kind == TableKind::constructors ? "kavro_initialize_" : "kavro_finalize_";
    for (const char c : module_name) {
        const bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += word ? c : '_';
    }
    return name;
}

}  // namespace kavro::coff
