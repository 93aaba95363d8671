#pragma once
// What each COFF symbol becomes in the OMF module: the target through which a
// relocation reaches it, and the numbering of the externals (undefined symbols,
// weak externals, commons, and the COMDATs that relocations refer to by name).
#include <cstdint>
#include <vector>

#include "coff/coff_object.h"
#include "coff/section_plan.h"

namespace kavro::coff {

struct Target {
    enum class Kind : std::uint8_t {
        none,      // not a target a carried section may refer to
        segment,   // a segment; the symbol's offset in it is added to the addend
        external,  // an external index
        comdat,    // a symbol in a COMDAT section, reached through the COMDAT's external
        absolute,  // a constant, added to the addend; no fixup
    };
    Kind kind = Kind::none;
    std::uint32_t index = 0;         // segment index, external index, or 0-based COMDAT section
    std::uint32_t displacement = 0;  // added to the addend in the data
};

enum class ExternalKind : std::uint8_t { external, communal };

struct External {
    ExternalKind kind = ExternalKind::external;
    std::uint32_t symbol = 0;
};

struct SymbolPlan {
    std::vector<Target> targets;           // per symbol-table entry
    std::vector<External> externals;       // external index i + 1
    std::vector<std::uint16_t> comdat_externals;  // per section: the external of a
                                                  // referenced COMDAT, else 0
};

// Targets of every symbol, before externals are numbered.
std::vector<Target> symbol_targets(const CoffObject& object, const SectionLayout& layout);

// Numbers the externals in symbol-table order, each COMDAT that a relocation
// reaches (`referenced`, per section) at the place of its symbol, and completes
// the targets.
SymbolPlan number_externals(const CoffObject& object, const SectionLayout& layout,
                            std::vector<Target> targets, const std::vector<std::uint8_t>& referenced);

}  // namespace kavro::coff
