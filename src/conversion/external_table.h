#pragma once
// What the fixup conversion needs to know of each external, by external index.
// OMF numbers externals from 1 over EXTDEF, LEXTDEF, COMDEF, LCOMDEF and CEXTDEF.
#include <array>
#include <cstddef>
#include <cstdint>

#include "bytes/failure.h"

namespace kavro {

inline constexpr std::uint8_t kImportFlag = 0x01;    // its name was an import pointer's
inline constexpr std::uint8_t kAbsoluteFlag = 0x02;  // declared absolute with /SE
inline constexpr std::uint32_t kMaxExternals = 8191;

struct ExternalEntry {
    std::uint8_t flags = 0;
    std::uint32_t absolute_value = 0;
};

class ExternalTable {
public:
    // Takes the next external index; more than 8,191 externals are invalid input.
    std::uint32_t next_index() {
        if (counter_ >= kMaxExternals) fail_invalid_input();
        return ++counter_;
    }
    std::uint32_t count() const { return counter_; }
    ExternalEntry& operator[](std::uint32_t index) { return entries_[index]; }
    // Lookup by a fixup's target datum; an index beyond the table is invalid input.
    const ExternalEntry& at(std::uint32_t index) const {
        if (index > kMaxExternals) fail_invalid_input();
        return entries_[index];
    }

private:
    std::uint32_t counter_ = 0;
    std::array<ExternalEntry, kMaxExternals + 1> entries_{};
};

}  // namespace kavro
