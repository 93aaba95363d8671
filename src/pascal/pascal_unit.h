#pragma once
// The Delphi unit that links a set of converted modules (/P): a {$L} line for each
// module in the order given, the variables the modules leave to Pascal, a
// declaration of every routine they define in code, with the calling convention
// and types their decorated names give, the routines that close cycles between
// them, the names DLLs give, the calls of their static constructors and
// destructors, and what they still need from Pascal, as comments to complete.
#include <string>

#include "conversion/text_sink.h"
#include "pascal/unit_source.h"

namespace kavro {

// Appends the unit's text to `unit` as it is made, piece by piece. The modules'
// symbols, input images and outputs must stay readable until it returns.
void write_pascal_unit(const UnitSource& source, TextSink& unit);

// The whole unit in one string (tests, conversions in memory).
std::string pascal_unit_text(const UnitSource& source);

// The object file as {$L} in a unit at `unit_path` names it: its file name alone
// when both lie in one folder, else the output name as given.
std::string object_file_for_unit(const std::string& output_name, const std::string& unit_path);

}  // namespace kavro
