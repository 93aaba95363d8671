#include "coff/section_groups.h"

#include "coff/coff_format.h"
#include "bytes/failure.h"

namespace kavro::coff {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool is_debugging_section(std::string_view name) {
    return starts_with(name, ".debug") || starts_with(name, ".zdebug") || starts_with(name, ".stab");
}

}  // namespace

// Sections are ordered by the text after "$"; GCC's ".text.unlikely", ".data.rel"
// and the like go with their base section.
GroupName group_name(std::string_view name) {
    GroupName group{name, {}};
    if (const std::size_t dollar = name.find('$'); dollar != std::string_view::npos) {
        group.base = name.substr(0, dollar);
        group.order = name.substr(dollar + 1);
    }
    for (const KnownSection& known : kKnownSections)
        if (group.base.size() > known.base.size() && starts_with(group.base, known.base) &&
            group.base[known.base.size()] == '.')
            group.base = known.base;
    return group;
}

bool is_dropped_section(std::string_view name, std::uint32_t characteristics) {
    return name == ".drectve" || is_debugging_section(name) ||
           (characteristics & (kSectionLinkRemove | kSectionLinkInfo)) != 0;
}

void SegmentCount::add(std::string_view section_name, std::uint32_t characteristics) {
    if (is_dropped_section(section_name, characteristics)) return;
    if (bases_.insert(group_name(section_name).base).second && bases_.size() > kMostSegments)
        fail_invalid_input();
}

}  // namespace kavro::coff
