#pragma once
// CodeView type and symbol records (`.debug$T`, `.debug$S`) read into the model
// the Pascal unit is written from.
//
// Until the reader itself is in place, this header and codeview_reader.cpp stand
// in for it: they find no CodeView and no PDB.
#include <optional>

#include "debuginfo/debug_model.h"
#include "debuginfo/debug_sections.h"

namespace kavro::debuginfo {

// The model of the sections' CodeView records, or nothing when there are none.
// Malformed records raise the invalid-input failure.
std::optional<DebugModule> read_codeview(const DebugSections& sections);

// Whether the types are not in the object: its `.debug$T` only names a PDB.
bool types_in_pdb(const DebugSections& sections);

}  // namespace kavro::debuginfo
