#pragma once
// One DWARF section as the reader sees it: its bytes, and the offsets into other
// sections that its relocations complete. In an object, an offset field holds
// the addend and the relocation adds the value of the symbol it names (the
// target section's own symbol, value 0, or a label inside the section).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bytes/byte_reader.h"
#include "debuginfo/debug_sections.h"

namespace kavro::debuginfo {

class SectionView {
public:
    SectionView() = default;
    // A section that is absent reads as empty; one with unreadable relocations is
    // refused.
    explicit SectionView(const DebugSection* section);

    bool present() const { return data_ != nullptr; }
    std::size_t size() const { return size_; }
    ByteReader reader(std::size_t position, std::size_t end) const {
        return ByteReader(data_, position, end);
    }
    ByteReader reader(std::size_t position = 0) const { return reader(position, size_); }

    // A 4- or 8-byte offset field at the reader's position, with what a relocation
    // there adds.
    std::uint64_t offset_field(ByteReader& reader, unsigned width) const;
    // The zero-terminated string at `offset`. The section's zero bytes are found
    // once, so that many names inside one long string cost no more than one.
    std::string_view string_at(std::uint64_t offset) const;

private:
    struct Addend {
        std::uint32_t offset;
        std::uint32_t value;
    };
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::vector<Addend> addends_;  // by offset
    mutable std::vector<std::uint32_t> zeros_;  // offsets of the zero bytes, once a string is read
    mutable bool zeros_found_ = false;
};

// The zero-terminated string at the reader's position, which then moves past it.
std::string_view read_string(ByteReader& reader);

}  // namespace kavro::debuginfo
