#pragma once
// What the Pascal unit (/P) is written from: the converted modules in the order
// their {$L} lines take, and what the pass over the set decided about the names
// they need from one another, from DLLs and from Pascal. One module converted on
// its own is a set of one.
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/module_symbols.h"
#include "debuginfo/debug_model.h"
#include "delphi/module_outline.h"

namespace kavro {

struct UnitModule {
    std::string object_file;   // as {$L} names it
    std::string display_name;  // as messages name it: "deflate.obj", "libz.a(deflate.o)"
    const ModuleSymbols* symbols = nullptr;
    const ModuleOutline* outline = nullptr;  // the converted module's segments, for their classes
    // The compiler's description of the module's routines and types, where its
    // debug information could be read; else declarations come from the names.
    const debuginfo::DebugModule* debug = nullptr;
    // Public routines that the conversion added to run the module's static
    // constructors (from initialization) and destructors (from finalization);
    // empty when it has none.
    std::string initializer;
    std::string finalizer;
};

// A routine that a later module defines and an earlier one calls: declared
// `external;` before the first {$L}, so that the earlier module links.
struct CycleRoutine {
    std::uint32_t module = 0;  // index into UnitSource::modules of the module that defines it
    std::string output_name;
};

// A name a library's import member gives.
struct DllImport {
    std::string output_name;   // the external's name in the converted modules
    std::string input_name;    // as the modules spell it ("_MessageBoxA@16"), for the convention
    std::string dll;           // "USER32.dll"
    std::string export_name;   // empty when imported by ordinal
    std::uint16_t ordinal = 0;
    bool by_ordinal = false;
    // Data, not a routine: the modules read it through a cell, which the unit
    // declares and fills from GetProcAddress in its initialization.
    bool data = false;
};

struct UnitSource {
    std::string unit_name;             // an identifier (see is_unit_name)
    std::vector<UnitModule> modules;   // in {$L} order
    std::vector<CycleRoutine> cycle_routines;
    std::vector<DllImport> imports;    // sorted by output name, one per name
};

}  // namespace kavro
