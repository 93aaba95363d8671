#pragma once
// DWARF (versions 2 to 5, 32-bit format) read from an object's `.debug_info`,
// `.debug_abbrev` and string sections into the model the Pascal unit is written
// from: the routines and variables the compile units define and the types they
// use. Only the entries a declaration needs are read; the others are skipped by
// their abbreviations' forms.
#include <optional>

#include "debuginfo/debug_model.h"
#include "debuginfo/debug_sections.h"

namespace kavro::debuginfo {

// The model of the sections' DWARF, or nothing when there is no `.debug_info`.
// Malformed or truncated DWARF raises the invalid-input failure.
std::optional<DebugModule> read_dwarf(const DebugSections& sections);

}  // namespace kavro::debuginfo
