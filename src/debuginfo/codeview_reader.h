#pragma once
// CodeView debug information of an object (.debug$T type records, .debug$S
// symbol records) read into the model: the routines and variables the module
// defines, with their types.
#include <optional>

#include "debuginfo/debug_model.h"
#include "debuginfo/debug_sections.h"

namespace kavro::debuginfo {

// Nothing when the sections hold neither a .debug$T nor a .debug$S, or when the
// types are kept elsewhere (types_in_pdb); malformed records raise the
// invalid-input failure.
std::optional<DebugModule> read_codeview(const DebugSections& sections);

// Whether the .debug$T only refers to types kept elsewhere: a program database
// that the compiler wrote beside the object, or another object's precompiled
// types.
bool types_in_pdb(const DebugSections& sections);

}  // namespace kavro::debuginfo
