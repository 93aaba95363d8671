#pragma once
// The ar format of GNU and Microsoft tools, behind read_archive.
#include <cstddef>
#include <cstdint>

#include "archive/archive.h"

namespace kavro::archive {

inline constexpr std::size_t kArSignatureSize = 8;

bool has_ar_signature(const std::uint8_t* data, std::size_t size);
Archive read_ar_archive(const std::uint8_t* data, std::size_t size);

}  // namespace kavro::archive
