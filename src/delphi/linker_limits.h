#pragma once
// What the Delphi linker will say about a converted module that it cannot take
// as it is: segments it ignores, and more segments, externals or LNAMES names
// than it takes. It reports these only as a bad object file format, or drops the
// segment's bytes without a word, so they are told here, once the output is written.
#include <string>
#include <string_view>

#include "delphi/module_outline.h"

namespace kavro {

inline constexpr std::uint32_t kDelphiMaxSegments = 10;
inline constexpr std::uint32_t kDelphiMaxExternals = 255;
inline constexpr std::uint32_t kDelphiMaxLnames = 50;

// Whether the linker takes a segment of this name as code, initialised data or
// uninitialised data (compared without regard to ASCII case).
bool is_code_segment_name(std::string_view name);
bool is_linked_segment_name(std::string_view name);

// The lines, in order: each ignored segment, then each exceeded limit. A module
// of a set is named in them (`module_name`, as messages name it).
std::string linker_limit_messages(const ModuleOutline& outline, std::string_view module_name = {});

}  // namespace kavro
