#pragma once
// A set of modules converted in one run, and what the pass over their symbols
// decided before any of them is converted: which library members join, the
// order of their {$L} lines, the routines that close cycles, which copy of each
// COMDAT is kept, which local publics change their names, and which names DLLs
// give. Every decision is made on the names the modules spell, as a linker
// matches them; the unit later declares them under their output names.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "conversion/module_plan.h"
#include "omf/output_stream.h"
#include "omf/record.h"

namespace kavro {

// A module named for the run: a file, or an object member of an archive.
struct SetSource {
    std::string display_name;  // as messages name it: "deflate.obj", "libz.a(deflate.o)"
    std::string base_name;     // its file or member name without folder and extension
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// An export of a DLL that an import member gives.
struct GivenImport {
    std::string symbol;       // the name code calls it by: "_MessageBoxA@16", "__iob"
    std::string dll;          // "USER32.dll"
    std::string export_name;  // empty when imported by ordinal
    std::uint16_t ordinal = 0;
    bool by_ordinal = false;
    bool data = false;        // no routine: reached only through its pointer cell
};

// An archive searched for what the set needs (/L), read in place.
struct LibrarySource {
    std::string name;  // as given
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

struct SetInputs {
    std::vector<SetSource> modules;       // in the order given
    std::vector<GivenImport> imports;     // the import members of the input archives
    std::vector<LibrarySource> libraries;  // in the order given
    std::vector<std::string> absolute;    // names /SE gives values, which need no definition
};

// One module of the set as the pass reads it: its OMF image (the translation, for
// a COFF object, which the module owns until the pass has ended). The conversion
// reads the source, as a module converted alone is read.
struct SetModule {
    SetSource source;
    InputImage image;
    std::optional<OutputStream> translated;
};

// A routine that a later module of the {$L} order defines and an earlier one
// calls.
struct CycleName {
    std::uint32_t module = 0;  // the module that defines it
    std::string name;          // its input name
};

struct SetPlan {
    // The modules named for the run, then the library members that joined, in the
    // order they joined; each with its plan and the lines told before its
    // conversion's own.
    std::vector<SetModule> modules;
    std::vector<ModulePlan> plans;
    std::vector<std::string> messages;
    std::vector<std::uint32_t> link_order;  // module indices, as the {$L} lines go
    std::vector<CycleName> cycle_routines;
    // The imports the set's names reach, by the input name that reaches them
    // ("_Sleep@4" or "__imp__Sleep@4"), as indices into imports.
    std::vector<GivenImport> imports;
    NameMap<std::uint32_t> import_of;
};

// The module of `source`, translated into OMF when it is a COFF object. A COFF
// object that cannot be translated raises its failure.
SetModule prepare_module(const SetSource& source);

// The pass. Members that cannot be read raise the invalid-input failure, as a
// module that cannot be converted does.
SetPlan plan_set(const SetInputs& inputs);

// The object members and import members of an input archive.
void add_archive(SetInputs& inputs, const std::string& archive_name, const std::uint8_t* data,
                 std::size_t size);

// A file or member name without any folder part and without its last extension.
std::string base_name_of(std::string_view name);

}  // namespace kavro
