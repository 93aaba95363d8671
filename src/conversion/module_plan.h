#pragma once
// What the pass over a set of modules decided for one of them, handed to its
// conversion as the options are. A module converted on its own has the empty
// plan, and its conversion is what it always was.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "omf/counted_name.h"

namespace kavro {

// Names as keys, looked up by the views that records give without a copy.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};
using NameKeys = std::unordered_set<std::string, NameHash, std::equal_to<>>;
template <typename Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

struct ModulePlan {
    // Public COMDATs of which an earlier module of the {$L} order keeps the copy:
    // their records and fixups are dropped, and the module's references to them
    // stay externals that reach that copy. By input name.
    NameKeys dropped_comdats;
    // Local publics (LPUBDEF, local COMDATs) that another module also has, with
    // the module's local references to them (LEXTDEF): the name each takes.
    NameMap<std::string> local_renames;
    // Import-pointer externals ("__imp___iob") of data that a DLL gives: the code
    // reads the address of the data from the cell, so no reference through it is
    // rewritten into a direct one.
    NameKeys dll_data;
    // The module defines import-pointer cells of its own ("__imp__f" beside "_f"):
    // they keep their input names, so that a cell never takes its function's name.
    bool keep_import_cells = false;
    // The publics and externals are kept (as for /P), for the checks across the
    // set and for its unit.
    bool keep_symbols = false;
    // What the routines that run the module's static constructors and destructors
    // are named after, unique in the set (its output file's name, whose extension
    // is left out); empty: the base name of its input.
    std::string routine_stem;
};

// The plan of a module converted on its own.
inline const ModulePlan kNoPlan{};

// The name the plan gives a local symbol in place of its own, or none.
inline const std::string* local_rename(const ModulePlan& plan, CountedName name) {
    if (plan.local_renames.empty()) return nullptr;
    const auto found = plan.local_renames.find(name.view());
    return found == plan.local_renames.end() ? nullptr : &found->second;
}

// Whether a public is an import-pointer cell that keeps its input name.
inline bool keeps_input_name(const ModulePlan& plan, CountedName name) {
    return plan.keep_import_cells && name.view().starts_with("__imp_");
}

}  // namespace kavro
