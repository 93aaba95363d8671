#include "debuginfo/dwarf_reader.h"

namespace kavro::debuginfo {

std::optional<DebugModule> read_dwarf(const DebugSections& sections) {
    if (find_section(sections, ".debug_info") == nullptr) return std::nullopt;
    return std::nullopt;
}

}  // namespace kavro::debuginfo
