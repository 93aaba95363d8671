#pragma once
// One translation of a COFF object into an OMF module: the plans made from the
// object, the output it is written to, and the writers of the two halves of the
// module (definitions, then data).
#include <cstdint>
#include <string_view>
#include <vector>

#include "coff/coff_object.h"
#include "coff/directives.h"
#include "coff/long_names.h"
#include "coff/relocation_plan.h"
#include "coff/section_plan.h"
#include "coff/symbol_plan.h"
#include "omf/output_stream.h"

namespace kavro::coff {

// The one group of the module: frame of every fixup, as in 32-bit flat code.
inline constexpr std::uint16_t kFlatGroup = 1;

struct Translation {
    const CoffObject& object;
    const SectionLayout& layout;
    const SymbolPlan& symbols;
    const RelocationPlan& relocations;
    const Directives& directives;
    OutputStream& out;
    // The base name of the input file or archive member: the module's name when no
    // .file symbol gives one, and what its added routines are named after.
    std::string_view module_name;
    // What the routines for static constructors and destructors are named after.
    std::string_view routine_stem;
    // Per section: the LNAMES index of a COMDAT's name.
    std::vector<std::uint16_t> comdat_names;
    // Every name of the module is written through here.
    NameWriter names;
};

// THEADR, comments, LNAMES, SEGDEF, GRPDEF, the externals and the publics.
void write_definitions(Translation& translation);
// LEDATA and COMDAT records, each with the FIXUPP of its relocations, and MODEND.
void write_data(Translation& translation);

}  // namespace kavro::coff
