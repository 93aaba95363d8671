#pragma once
// The debug sections of one object as its format's reader hands them over: the
// bytes of each, as the object holds them, and the relocations that apply to
// them. In an object the offsets that one debug section keeps into another are
// relocated against the target section's symbol; the readers add the symbol's
// value where it matters.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kavro::debuginfo {

struct DebugRelocation {
    std::uint32_t offset = 0;  // in the section's bytes
    std::uint16_t type = 0;    // as the object format numbers it
    std::string_view symbol;   // the target symbol's name
    std::uint32_t symbol_value = 0;
    std::int32_t symbol_section = 0;  // 1-based section number of the target, <= 0 for none
};

struct DebugSection {
    std::string_view name;  // ".debug_info", ".debug$T", ...
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::vector<DebugRelocation> relocations;
    // A relocation of the section names no symbol or lies before it: the readers
    // refuse the section as malformed (the object's code does not depend on it).
    bool malformed = false;
};

using DebugSections = std::vector<DebugSection>;

// The first section of that name, or none.
inline const DebugSection* find_section(const DebugSections& sections, std::string_view name) {
    for (const DebugSection& section : sections)
        if (section.name == name) return &section;
    return nullptr;
}

}  // namespace kavro::debuginfo
