#pragma once
// The tables of static constructors and destructors that compilers leave for a C
// runtime to call: `.CRT$XC*` and `.CRT$XT*` (Microsoft's compiler, clang),
// `.ctors` and `.dtors` (GCC for Windows), `.init_array` and `.fini_array`, with
// priorities in `.ctors.NNNNN` and the like. The Delphi linker knows none of them,
// so the translation moves them to the module's data and adds, at the end of its
// code, a routine for each kind that calls the table's entries in the order a C
// runtime would: a CALL through each entry, the last instruction a RET.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "coff/coff_object.h"

namespace kavro::coff {

enum class TableKind : std::uint8_t {
    none,
    constructors,  // run first thing (the unit's initialization)
    destructors,   // run last thing (the unit's finalization)
};

// What a section's name says it holds.
TableKind table_kind(std::string_view section_name);

// One entry of a table: the 4-byte address the routine calls through.
struct TableEntry {
    std::uint32_t section = 0;  // 0-based section number
    std::uint32_t offset = 0;   // of the entry in its section
};

// The entries of one kind in the sections the module carries (`carried`, per
// section), in the order they are called: only entries that hold a relocated
// address (the zero and -1 ends a runtime's own objects add are none).
std::vector<TableEntry> table_entries(const CoffObject& object, TableKind kind,
                                      const std::vector<std::uint8_t>& carried);

// Bytes of the routine that calls `calls` entries.
inline std::uint32_t routine_size(std::size_t calls) {
    return static_cast<std::uint32_t>(6 * calls + 1);
}

// The public names of the two routines of a module, made from its name (the base
// name of its input file or archive member) so that every module of a set has its
// own: "kavro_initialize_deflate" and "kavro_finalize_deflate" for "deflate.o".
std::string routine_name(TableKind kind, std::string_view module_name);

}  // namespace kavro::coff
