#pragma once
// The Delphi unit that links a converted module (/P): {$L} of the object file,
// the variables the module leaves to Pascal, a declaration of every routine it
// defines in code, with the calling convention and types its decorated names
// give, and what it needs from Pascal, as comments to complete.
#include <string>

#include "delphi/module_outline.h"
#include "conversion/module_symbols.h"

namespace kavro {

struct PascalUnitSource {
    std::string unit_name;    // an identifier (see is_unit_name)
    std::string object_file;  // as {$L} names it
    const ModuleSymbols& symbols;
    const ModuleOutline& outline;  // the segments of the converted module, for their classes
};

std::string pascal_unit_text(const PascalUnitSource& source);

// The object file as {$L} in a unit at `unit_path` names it: its file name alone
// when both lie in one folder, else the output name as given.
std::string object_file_for_unit(const std::string& output_name, const std::string& unit_path);

}  // namespace kavro
