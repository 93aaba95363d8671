/*
 * Picks an object's debug sections by name and copies out their relocations, each resolved to its
 * symbol's name, value and section, so that a reader of the result need not go back to the COFF
 * tables. Section bytes are pointed to, not copied.
 */
#include "coff/coff_debug_sections.h"

namespace kavro::coff {

namespace {

bool is_debug_section(std::string_view name) {
    return name.starts_with(".debug_") || name == ".debug$S" || name == ".debug$T";
}

}  // namespace

debuginfo::DebugSections debug_sections_of(const CoffObject& object) {
    debuginfo::DebugSections sections;
    for (const Section& section : object.sections()) {
        if (!is_debug_section(section.name) || section.data == nullptr) continue;
        debuginfo::DebugSection& debug = sections.emplace_back();
        debug.name = section.name;
        debug.data = section.data;
        debug.size = section.size;
        debug.relocations.reserve(section.relocation_count);
        for (std::uint32_t k = 0; k < section.relocation_count; ++k) {
            const Relocation relocation = object.relocation(section, k);
            // Relocation addresses count from the section's address, which is 0 in
            // every object a compiler writes.
            if (relocation.address < section.virtual_address || !object.is_symbol(relocation.symbol)) {
                // One bad relocation does not drop the section: it is left out, the rest are kept,
                // and the flag records that the list is incomplete.
                debug.malformed = true;
                continue;
            }
            // The check above keeps this unsigned subtraction from wrapping.
            const std::uint32_t offset = relocation.address - section.virtual_address;
            const Symbol symbol = object.symbol(relocation.symbol);
            debug.relocations.push_back(
                {offset, relocation.type, symbol.name, symbol.value, symbol.section});
        }
    }
    return sections;
}

}  // namespace kavro::coff
