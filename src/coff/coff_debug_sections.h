#pragma once
// The debug sections of a COFF object as the debug information readers take
// them: DWARF's `.debug_*` sections and CodeView's `.debug$S` and `.debug$T`,
// their bytes where the object holds them, and their relocations with the
// symbols they name.
#include "coff/coff_object.h"
#include "debuginfo/debug_sections.h"

namespace kavro::coff {

// The object's debug sections in section order; the bytes are the object's own,
// so they stay valid as long as the object's bytes do.
debuginfo::DebugSections debug_sections_of(const CoffObject& object);

}  // namespace kavro::coff
