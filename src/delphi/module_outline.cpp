#include "delphi/module_outline.h"

#include "omf/index_field.h"
#include "omf/record.h"

namespace kavro {

namespace {

// A reader that stops, rather than fails, at the end of the bytes it may read.
class Fields {
public:
    Fields(const std::uint8_t* at, std::size_t count) : at_(at), end_(at + count) {}

    bool at_end() const { return at_ >= end_; }
    bool take(std::size_t count, const std::uint8_t*& bytes) {
        if (static_cast<std::size_t>(end_ - at_) < count) return false;
        bytes = at_;
        at_ += count;
        return true;
    }
    bool skip(std::size_t count) {
        const std::uint8_t* ignored = nullptr;
        return take(count, ignored);
    }
    bool u8(std::uint8_t& value) {
        const std::uint8_t* p = nullptr;
        if (!take(1, p)) return false;
        value = p[0];
        return true;
    }
    bool index(std::uint16_t& value) {
        if (at_end() || static_cast<std::size_t>(end_ - at_) < index_width_of(*at_)) return false;
        const IndexField field = load_index(at_);
        at_ += field.width;
        value = field.value;
        return true;
    }
    bool name(std::string_view& text) {
        std::uint8_t length = 0;
        const std::uint8_t* chars = nullptr;
        if (!u8(length) || !take(length, chars)) return false;
        text = std::string_view(reinterpret_cast<const char*>(chars), length);
        return true;
    }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

constexpr std::uint8_t kBigBit = 0x02;
constexpr std::uint8_t kUse32Bit = 0x01;

struct SegdefNames {
    std::uint16_t name_index = 0;
    std::uint16_t class_index = 0;
    bool holds_bytes = false;
    bool use32 = false;
};

// ACBP, the frame number and offset of an absolute segment (A = 0), the segment
// length (2 bytes in 0x98, 4 in 0x99), the segment and class name indices.
std::optional<SegdefNames> read_segdef(Fields fields, bool wide) {
    std::uint8_t attributes = 0;
    if (!fields.u8(attributes)) return std::nullopt;
    if ((attributes & 0xE0) == 0 && !fields.skip(3)) return std::nullopt;
    const std::uint8_t* length = nullptr;
    if (!fields.take(wide ? 4 : 2, length)) return std::nullopt;
    SegdefNames names;
    names.holds_bytes = load_offset(length, wide ? 4 : 2) != 0 || (attributes & kBigBit) != 0;
    names.use32 = (attributes & kUse32Bit) != 0;
    if (!fields.index(names.name_index) || !fields.index(names.class_index)) return std::nullopt;
    return names;
}

std::optional<std::string_view> list_name(const ModuleOutline& outline, std::uint16_t index) {
    if (index == 0 || index > outline.list_names.size()) return std::nullopt;
    return outline.list_names[index - 1];
}

// The records the outline reads; every other one is only stepped over.
bool is_outlined(std::uint8_t type) {
    return type == 0x8C || type == 0x96 || type == 0x98 || type == 0x99 || type == 0xCA;
}

void outline_record(ModuleOutline& outline, std::vector<SegdefNames>& segdefs, std::uint8_t type,
                    Fields fields) {
    switch (type) {
        case 0x96:
        case 0xCA: {
            std::string_view text;
            while (!fields.at_end() && fields.name(text)) {
                outline.list_names.push_back(text);
                if (type == 0x96) ++outline.lnames_names;
            }
            break;
        }
        case 0x8C: {
            std::string_view text;
            std::uint16_t type_index = 0;
            while (!fields.at_end() && fields.name(text) && fields.index(type_index))
                ++outline.externals;
            break;
        }
        default:
            segdefs.push_back(read_segdef(fields, type == 0x99).value_or(SegdefNames{}));
            break;
    }
}

// The start of the first record from `at` on that the outline reads, or of the
// first whose header or body runs past the end; records of other types are only
// stepped over, in a loop of its own, since every record of the output passes here.
std::size_t next_outlined(const std::uint8_t* module, std::size_t size, std::size_t at) {
    while (size - at >= 3) {
        const std::size_t length = load_u16(module + at + 1);
        if (size - at - 3 < length || is_outlined(module[at])) return at;
        at += 3 + length;
    }
    return at;
}

}  // namespace

ModuleOutline outline_of(const std::uint8_t* module, std::size_t size) {
    ModuleOutline outline;
    std::vector<SegdefNames> segdefs;
    for (std::size_t at = next_outlined(module, size, 0); size - at >= 3;) {
        const std::size_t length = load_u16(module + at + 1);
        if (size - at - 3 < length) break;
        // The contents, without the checksum byte.
        outline_record(outline, segdefs, module[at],
                       Fields(module + at + 3, length == 0 ? 0 : length - 1));
        at = next_outlined(module, size, at + 3 + length);
    }
    for (const SegdefNames& names : segdefs)
        outline.segments.push_back(SegmentOutline{list_name(outline, names.name_index),
                                                  list_name(outline, names.class_index),
                                                  names.holds_bytes, names.use32});
    return outline;
}

}  // namespace kavro
