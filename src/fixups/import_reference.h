#pragma once
// References through import pointers. Code compiled against a dllimport function
// calls, jumps, pushes or loads through a cell named __imp_<function>; the EXTDEF
// converter has already renamed that external to the function itself and given it
// the import flag. Here the instruction in front of the fixup location becomes the
// instruction of the same length that uses the function directly, and the fixup
// follows: frame F5, and self-relative for a call or jump.
#include <cstddef>

#include "conversion/conversion_state.h"
#include "fixups/fixup_location.h"
#include "fixups/fixup_subrecord.h"

namespace kavro {

// Examines one converted Offset32 fixup whose target is an external with the
// import flag; `subrecord_position` is where its output subrecord begins. A
// reference through an import pointer that stays as it is gets a warning, since
// its code would read through a pointer that no longer exists.
void rewrite_import_reference(ConversionState& state, FixupSubrecord& fixup,
                              const FixupLocation& location, std::size_t subrecord_position);

}  // namespace kavro
