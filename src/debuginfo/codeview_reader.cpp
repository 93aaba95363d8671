#include "debuginfo/codeview_reader.h"

namespace kavro::debuginfo {

std::optional<DebugModule> read_codeview(const DebugSections&) { return std::nullopt; }

bool types_in_pdb(const DebugSections&) { return false; }

}  // namespace kavro::debuginfo
