#pragma once
// What the fixup conversion needs to know of each external, by external index.
// OMF numbers externals from 1 over EXTDEF, LEXTDEF, COMDEF, LCOMDEF and CEXTDEF.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "omf/failure.h"

namespace kavro {

inline constexpr std::uint8_t kImportFlag = 0x01;    // its name was an import pointer's
inline constexpr std::uint8_t kAbsoluteFlag = 0x02;  // declared absolute with /SE
inline constexpr std::uint32_t kMaxExternals = 8191;

struct ExternalEntry {
    std::uint8_t flags = 0;
    std::uint32_t absolute_value = 0;
};

// The entries grow with the externals defined, so that a run touches no memory
// for the ones it never has.
class ExternalTable {
public:
    // Takes the next external index; more than 8,191 externals are invalid input.
    std::uint32_t next_index() {
        if (counter_ >= kMaxExternals) fail_invalid_input();
        return ++counter_;
    }
    std::uint32_t count() const { return counter_; }
    // The entry to fill in for an external index (at most 8,191).
    ExternalEntry& operator[](std::uint32_t index) {
        if (index > kMaxExternals) fail_invalid_input();
        if (entries_.size() <= index) entries_.resize(std::size_t{index} + 1);
        return entries_[index];
    }
    // Lookup by a fixup's target datum: an external not defined (yet) has no flags;
    // an index beyond the table is invalid input.
    const ExternalEntry& at(std::uint32_t index) const {
        if (index > kMaxExternals) fail_invalid_input();
        static const ExternalEntry kUndefined;
        return index < entries_.size() ? entries_[index] : kUndefined;
    }

private:
    std::uint32_t counter_ = 0;
    std::vector<ExternalEntry> entries_;  // by external index, from 0 (never one)
};

}  // namespace kavro
