#pragma once
// The publics and externals a conversion wrote, each with its name as the module
// spells it and as the output carries it: what the Pascal unit for the module
// (/P) declares. Kept only when such a unit is asked for.
#include <cstdint>
#include <string>
#include <vector>

namespace kavro {

enum class SymbolKind : std::uint8_t {
    Public,           // PUBDEF, a placed communal's PUBDEF, a COMDAT's first record
    External,         // EXTDEF, LEXTDEF, CEXTDEF
    PrintedCommunal,  // a communal left to the Pascal side as a byte array
};

struct ModuleSymbol {
    SymbolKind kind = SymbolKind::Public;
    std::string input_name;     // as the module spells it, before any name change
    std::string output_name;    // as the output carries it
    std::uint16_t segment = 0;  // publics: the segment index of their base, 0 for none
    bool import = false;        // externals: the import prefix __imp_ was removed
    std::uint32_t size = 0;     // printed communals: their size in bytes
};

using ModuleSymbols = std::vector<ModuleSymbol>;

}  // namespace kavro
