#pragma once
// The debug sections of a COFF object with their relocations, as the object's
// reader hands them to the debug information readers, and the model's types
// spelled as C declares them, for tests that compare what a reader gives with a
// table.
#include <string>

#include "debuginfo/debug_model.h"
#include "debuginfo/debug_sections.h"
#include "support/omf_builder.h"

namespace kavro::test {

// The debug sections of a COFF object, as the object's reader hands them over;
// they point into `object`.
debuginfo::DebugSections debug_sections_of(const Bytes& object);

// "struct node*", "int[3]", "int(int, ...) stdcall", a typedef by its name.
std::string spelled(const debuginfo::DebugModule& module, debuginfo::TypeId type);
// A record, union or enum with its members at their offsets, or its values:
// "struct pair size 8 { int a@0; int b@4; }", a bit field as "@offset:bit+bits".
std::string layout(const debuginfo::DebugModule& module, debuginfo::TypeId type);
// "static int hidden(int a) = _hidden": the result, the name, the parameters
// with their names, the convention, and the symbol's name.
std::string spelled(const debuginfo::DebugModule& module, const debuginfo::Routine& routine);

}  // namespace kavro::test
