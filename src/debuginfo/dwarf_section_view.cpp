#include "debuginfo/dwarf_section_view.h"

#include <algorithm>
#include <cstring>

#include "bytes/failure.h"

namespace kavro::debuginfo {

SectionView::SectionView(const DebugSection* section) {
    if (section == nullptr) return;
    if (section->malformed || (section->data == nullptr && section->size != 0)) fail_invalid_input();
    data_ = section->data;
    size_ = section->size;
    addends_.reserve(section->relocations.size());
    for (const DebugRelocation& relocation : section->relocations)
        addends_.push_back({relocation.offset, relocation.symbol_value});
    std::stable_sort(addends_.begin(), addends_.end(),
                     [](const Addend& a, const Addend& b) { return a.offset < b.offset; });
}

std::uint64_t SectionView::offset_field(ByteReader& reader, unsigned width) const {
    const std::size_t at = reader.position();
    std::uint64_t value = width == 8 ? reader.u64() : reader.u32();
    const auto found = std::lower_bound(
        addends_.begin(), addends_.end(), at,
        [](const Addend& addend, std::size_t offset) { return addend.offset < offset; });
    if (found != addends_.end() && found->offset == at) value += found->value;
    return value;
}

std::string_view SectionView::string_at(std::uint64_t offset) const {
    if (offset >= size_) fail_invalid_input();
    if (!zeros_found_) {
        if (size_ > UINT32_MAX) fail_invalid_input();
        for (std::size_t at = 0; at < size_; ++at) {
            const void* zero = std::memchr(data_ + at, 0, size_ - at);
            if (zero == nullptr) break;
            at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data_);
            zeros_.push_back(static_cast<std::uint32_t>(at));
        }
        zeros_found_ = true;
    }
    const auto zero = std::lower_bound(zeros_.begin(), zeros_.end(), offset);
    if (zero == zeros_.end()) fail_invalid_input();
    return {reinterpret_cast<const char*>(data_ + offset), static_cast<std::size_t>(*zero - offset)};
}

std::string_view read_string(ByteReader& reader) {
    if (reader.at_end()) fail_invalid_input();
    const std::uint8_t* start = reader.base() + reader.position();
    const void* zero = std::memchr(start, 0, reader.remaining());
    if (zero == nullptr) fail_invalid_input();
    const std::size_t length =
        static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start);
    reader.skip(length + 1);
    return {reinterpret_cast<const char*>(start), length};
}

}  // namespace kavro::debuginfo
