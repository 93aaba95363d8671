#pragma once
// The OMF library, behind read_archive.
#include <cstddef>
#include <cstdint>

#include "archive/archive.h"

namespace kavro::archive {

bool has_library_header(const std::uint8_t* data, std::size_t size);
Archive read_omf_library(const std::uint8_t* data, std::size_t size);

}  // namespace kavro::archive
