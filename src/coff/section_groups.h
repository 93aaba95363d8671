#pragma once
// How linkers for Windows group the sections of an object: by the part of the name
// before "$", each group one segment of the OMF module. The sections they never
// carry belong to no group.
#include <cstddef>
#include <cstdint>
#include <array>
#include <string_view>
#include <unordered_set>

namespace kavro::coff {

struct KnownSection {
    std::string_view base;
    std::string_view segment;
    std::string_view class_name;
};

// The segments an OMF compiler writes for the four sections every compiler uses.
inline constexpr std::array<KnownSection, 4> kKnownSections = {{
    {".text", "_TEXT", "CODE"},
    {".data", "_DATA", "DATA"},
    {".rdata", "CONST", "CONST"},
    {".bss", "_BSS", "BSS"},
}};

struct GroupName {
    std::string_view base;
    std::string_view order;  // the text after "$"; empty for none
};

GroupName group_name(std::string_view name);

// Debugging information, linker directives and sections the linker removes.
bool is_dropped_section(std::string_view name, std::uint32_t characteristics);

// The segments an OMF module can index.
inline constexpr std::size_t kMostSegments = 0x7FFF;

// Counts the groups of an object's sections as the section table is read, so that
// an object with more than an OMF module can hold is refused before anything is
// built for its sections.
class SegmentCount {
public:
    // Raises the invalid-input failure for the group one past kMostSegments.
    void add(std::string_view section_name, std::uint32_t characteristics);

private:
    std::unordered_set<std::string_view> bases_;
};

}  // namespace kavro::coff
