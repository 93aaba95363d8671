#pragma once
// What the DWARF tests share: the compiled fixtures (tests/fixtures/dwarf) and
// lookups in the model by name.
#include <string>
#include <string_view>

#include "debuginfo/debug_model.h"
#include "support/omf_builder.h"

namespace kavro::test {

struct DwarfFixture {
    const char* object;  // under tests/fixtures/dwarf
    bool clang;
    int version;
};

inline constexpr DwarfFixture kDwarfFixtures[] = {
    {"types.gcc-dwarf2.obj", false, 2},   {"types.gcc-dwarf4.obj", false, 4},
    {"types.gcc-dwarf5.obj", false, 5},   {"types.clang-dwarf4.obj", true, 4},
    {"types.clang-dwarf5.obj", true, 5},
};

Bytes dwarf_fixture(std::string_view object);

// The named type of that kind; fails the test when there is none.
const debuginfo::Type& named_type(const debuginfo::DebugModule& model, std::string_view name,
                                  debuginfo::TypeKind kind);
const debuginfo::Routine* find_routine(const debuginfo::DebugModule& model, std::string_view name);

// A type spelled the same whichever compiler named it (gcc's "long int" is clang's
// "long"): base types by encoding and size ("int32", "uint16", "char",
// "float12"), "*T", "[N]T", "struct node", "typedef node", "fn(int32,*void):int32".
std::string neutral_spelling(const debuginfo::DebugModule& model, debuginfo::TypeId id);

}  // namespace kavro::test
