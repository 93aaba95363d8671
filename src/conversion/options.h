#pragma once
// The run's settings, filled by the option parser before the input is read and
// fixed from then on, except the hit counters that name rewriting advances.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "names/name_change_table.h"
#include "names/undecorator.h"

namespace kavro {

struct AbsoluteSymbol {
    std::string name;
    std::uint32_t value = 0;
};

inline constexpr std::size_t kLnameChanges = 128;
inline constexpr std::size_t kExternalChanges = 512;
inline constexpr std::size_t kPublicChanges = 1024;
inline constexpr std::size_t kAbsoluteSymbols = 8192;
inline constexpr int kOptionFileDepthLimit = 64;

struct Options {
    Options();

    bool change_names_only = false;    // /C+
    bool no_dllimport = false;         // /D-
    bool keep_non_offset32 = false;    // /F+

    UndecoratorSettings undecorating;  // /U-, /U_*, /U*_ and /UU

    NameChangeTable lname_changes;     // /CL
    NameChangeTable external_changes;  // /CE
    NameChangeTable public_changes;    // /CP
    std::vector<AbsoluteSymbol> absolute_symbols;  // /SE, in option order
    std::string pascal_unit;  // /P: the Pascal unit to write (the last /P); empty for none
    std::vector<std::string> modules;    // /M: further modules or archives, in option order
    std::vector<std::string> libraries;  // /L: archives searched for what the set needs

    // Whether the run converts a set (several modules, or one with libraries to
    // search), whose output is a folder.
    bool names_a_set() const { return !modules.empty() || !libraries.empty(); }

    // Looks a name up among the /SE entries; the first entry of that name wins.
    const AbsoluteSymbol* find_absolute(std::string_view name) const;
};

}  // namespace kavro
