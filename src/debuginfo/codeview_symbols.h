#pragma once
// The symbol records of a CodeView symbol section (.debug$S): the routines and
// variables the module defines, the names of their parameters, and the names
// that typedefs give to types.
#include <cstdint>
#include <string>
#include <vector>

#include "debuginfo/codeview_types.h"
#include "debuginfo/debug_model.h"
#include "debuginfo/debug_sections.h"

namespace kavro::debuginfo::codeview {

struct TypedefName {
    std::string name;
    std::uint32_t type = 0;  // the type index it names
};

// Adds the routines and variables of `section` to `module`, and its typedef
// names to `typedefs`; malformed records raise the invalid-input failure.
void read_symbols(const DebugSection& section, TypeRecords& types, DebugModule& module,
                  std::vector<TypedefName>& typedefs);

}  // namespace kavro::debuginfo::codeview
