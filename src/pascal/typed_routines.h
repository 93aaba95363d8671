#pragma once
// Routine headings from the compiler's description of a module: which of its
// routines a public names, and that routine's parameters, result and calling
// convention as Pascal states them; and the module's variables with their types.
#include <string>
#include <string_view>

#include "debuginfo/debug_model.h"
#include "pascal/pascal_types.h"
#include "pascal/routine_signature.h"

namespace kavro {

// The routine with external linkage that the public `input_name` names: by its
// linkage name, or by its name under its convention's decoration (_f, _f@8,
// @f@8). Null when none does, or when the bytes a stdcall name gives disagree
// with the parameters.
const debuginfo::Routine* routine_named(const debuginfo::DebugModule& module,
                                        std::string_view input_name);

// The routine's signature, Typed, with the types it needs declared in `types`;
// NotCallable with the reason where Pascal cannot state it. `identifier` is the
// name the unit declares it under.
RoutineSignature typed_signature(PascalTypes& types, const debuginfo::DebugModule& module,
                                 const debuginfo::Routine& routine, std::string_view input_name,
                                 std::string_view identifier);

// Comment lines, "//   name: Type -- symbol", for the variables with external
// linkage that the module defines.
std::string variable_lines(PascalTypes& types, const debuginfo::DebugModule& module);

}  // namespace kavro
