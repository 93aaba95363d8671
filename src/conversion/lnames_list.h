#pragma once
// The module's list names by name index (1 to 8,191), counting the names of all
// LNAMES and LLNAMES records in file order. Entries are input-image offsets of the
// names as the input holds them, before any /CL change; the image outlives the run.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "omf/counted_name.h"
#include "bytes/failure.h"
#include "omf/record.h"

namespace kavro {

inline constexpr std::size_t kMaxLnames = 8191;

// The list grows with the names, so that a run touches no memory for names it
// never has.
class LnamesList {
public:
    void add(std::size_t input_offset) {
        if (count_ >= kMaxLnames) fail_invalid_input();
        if (offsets_.empty()) offsets_.push_back(0);  // name index 0 is none
        offsets_.push_back(input_offset);
        ++count_;
    }
    // Name index 0 or beyond the names seen so far is invalid input.
    CountedName lookup(const InputImage& image, std::uint32_t name_index) const {
        if (name_index == 0 || name_index > count_) fail_invalid_input();
        return CountedName{image.data + offsets_[name_index]};
    }
    std::size_t count() const { return count_; }

private:
    std::size_t count_ = 0;
    std::vector<std::size_t> offsets_;  // by name index
};

}  // namespace kavro
