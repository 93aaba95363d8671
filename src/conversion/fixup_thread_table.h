#pragma once
// The frame and target threads defined so far in the module, by thread number.
#include <array>
#include <cstddef>
#include <cstdint>

namespace kavro {

struct ThreadDefinition {
    bool defined = false;
    std::uint8_t method = 0;
    // Where the thread's index field lies in the input image (methods below 4). The
    // datum is read from there when the thread is used, so that the pseudo segment
    // index rule applies as it would to a datum written in the FIXUP subrecord.
    std::size_t datum_at = 0;
    std::uint8_t datum_width = 0;

    bool has_datum() const { return method < 4; }
};

struct FixupThreads {
    std::array<ThreadDefinition, 4> frame{};
    std::array<ThreadDefinition, 4> target{};
};

}  // namespace kavro
