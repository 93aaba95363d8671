#pragma once
// Thread definitions of THREAD subrecords. A definition stays in effect for the
// rest of the module, across FIXUPP records, until the same thread is defined again.
#include <array>
#include <cstdint>

namespace kavro {

struct ThreadDefinition {
    bool defined = false;
    std::uint8_t method = 0;
    std::uint16_t datum = 0;
};

struct FixupThreads {
    std::array<ThreadDefinition, 4> frame{};
    std::array<ThreadDefinition, 4> target{};
};

}  // namespace kavro
