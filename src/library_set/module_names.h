#pragma once
// What one module of a set defines and needs, by the names the module spells
// (the names a C linker matches), read from its OMF records before anything is
// converted: publics with whether they lie in code, externals, communals, COMDATs
// with what tells their copies apart, and local publics.
#include <cstdint>
#include <string_view>
#include <vector>

#include "omf/record.h"

namespace kavro {

struct DefinedName {
    std::string_view name;
    bool code = false;  // in a segment the linker takes as code: a routine
};

struct ComdatCopy {
    std::string_view name;
    std::uint8_t selection = 0;  // OMF selection criteria: the high half of the attributes
    bool code = false;
    std::uint32_t size = 0;      // data bytes over all its records
    std::uint64_t contents = 0;  // a hash of those bytes
};

// OMF COMDAT selection criteria.
inline constexpr std::uint8_t kSelectNoMatch = 0x00;  // one copy only ("no duplicates")
inline constexpr std::uint8_t kSelectPickAny = 0x10;
inline constexpr std::uint8_t kSelectSameSize = 0x20;
inline constexpr std::uint8_t kSelectExactMatch = 0x30;

struct ModuleNames {
    std::vector<DefinedName> publics;          // PUBDEF and placed communals
    std::vector<std::string_view> externals;   // EXTDEF, CEXTDEF
    std::vector<std::string_view> communals;   // COMDEF: defined where no other module defines them
    std::vector<ComdatCopy> comdats;           // public COMDATs, in record order
    std::vector<std::string_view> local_names; // LPUBDEF and local COMDATs
};

// The names of the OMF module in `image`; the views point into it. Malformed
// records raise the invalid-input failure, as the conversion would.
ModuleNames read_module_names(const InputImage& image);

}  // namespace kavro
