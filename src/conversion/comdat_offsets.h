#pragma once
// Per segment index: bytes written so far of the COMDAT most recently started in
// that segment, gap filling included.
#include <array>
#include <cstdint>

namespace kavro {

struct ComdatOffsets {
    std::array<std::uint32_t, 256> offset{};
};

}  // namespace kavro
