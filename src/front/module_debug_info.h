#pragma once
// The debug information of one module, read for the Pascal unit (/P): DWARF
// where the module has it, else CodeView. Debug information that cannot be read
// never fails the conversion; the module's routines are then declared from
// their names, and standard error says so once.
#include <optional>
#include <string>

#include "conversion/text_sink.h"
#include "debuginfo/debug_model.h"
#include "debuginfo/debug_sections.h"

namespace kavro {

std::optional<debuginfo::DebugModule> read_module_debug_info(
    const debuginfo::DebugSections& sections, const std::string& module_name,
    TextSink& standard_error);

}  // namespace kavro
