#include "delphi/module_outline.h"

#include <algorithm>

#include "omf/index_field.h"
#include "omf/record.h"
#include "omf/record_fields.h"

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
    names.holds_bytes = load_offset(length, wide ? 4 : 2) != 0 || (attributes & kSegdefBigBit) != 0;
    names.use32 = (attributes & kUse32Bit) != 0;
    if (!fields.index(names.name_index) || !fields.index(names.class_index)) return std::nullopt;
    return names;
}

// A hint that the bytes at `p` will be read soon; nothing where the compiler has
// no such hint.
void prefetch(const std::uint8_t* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// The records the outline reads; every other one is only stepped over.
bool is_outlined(std::uint8_t type) {
    return type == 0x8C || type == 0x96 || type == 0x98 || type == 0x99 || type == 0xCA;
}

// What the walk keeps: the SEGDEFs, and where the list names are, which are
// looked up only for the indices the SEGDEFs name once the walk is done.
struct Walk {
    std::vector<SegdefNames> segdefs;
    std::vector<Fields> name_lists;  // of LNAMES and copied LLNAMES records, in order
};

void outline_record(ModuleOutline& outline, Walk& walk, std::uint8_t type, Fields fields) {
    switch (type) {
        case 0x96:
        case 0xCA: {
            walk.name_lists.push_back(fields);
            if (type == 0x96) {
                std::string_view text;
                while (!fields.at_end() && fields.name(text)) ++outline.lnames_names;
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
            walk.segdefs.push_back(read_segdef(fields, type == 0x99).value_or(SegdefNames{}));
            break;
    }
}

// The start of the first record from `at` on that the outline reads, or of the
// first whose header or body runs past the end; records of other types are only
// stepped over, in a loop of its own, since every record of the output passes here.
//
// Each header is found only once the one before it was read: the cache lines well
// ahead of the walk are asked for while it goes (up to `fetched`, which the walk
// carries from call to call), so that it does not wait on each header in turn.
// Without that, the walk over a large module takes a sixth of its conversion.
std::size_t next_outlined(const std::uint8_t* module, std::size_t size, std::size_t at,
                          std::size_t& fetched) {
    constexpr std::size_t kAhead = 16 * 1024;
    constexpr std::size_t kCacheLine = 64;
    while (size - at >= 3) {
        for (; fetched < at + kAhead && fetched < size; fetched += kCacheLine)
            prefetch(module + fetched);
        const std::size_t length = load_u16(module + at + 1);
        if (size - at - 3 < length || is_outlined(module[at])) return at;
        at += 3 + length;
    }
    return at;
}

// The list names by index - 1, up to the highest index a SEGDEF names.
std::vector<std::string_view> names_up_to(const std::vector<Fields>& name_lists,
                                          std::size_t count) {
    std::vector<std::string_view> names;
    for (Fields fields : name_lists) {
        std::string_view text;
        while (names.size() < count && !fields.at_end() && fields.name(text)) names.push_back(text);
    }
    return names;
}

}  // namespace

ModuleOutline outline_of(const std::uint8_t* module, std::size_t size) {
    ModuleOutline outline;
    Walk walk;
    std::size_t fetched = 0;
    for (std::size_t at = next_outlined(module, size, 0, fetched); size - at >= 3;) {
        const std::size_t length = load_u16(module + at + 1);
        if (size - at - 3 < length) break;
        // The contents, without the checksum byte.
        outline_record(outline, walk, module[at],
                       Fields(module + at + 3, length == 0 ? 0 : length - 1));
        at = next_outlined(module, size, at + 3 + length, fetched);
    }
    std::size_t highest = 0;
    for (const SegdefNames& names : walk.segdefs)
        highest = std::max<std::size_t>({highest, names.name_index, names.class_index});
    const std::vector<std::string_view> names = names_up_to(walk.name_lists, highest);
    const auto list_name = [&names](std::uint16_t index) -> std::optional<std::string_view> {
        if (index == 0 || index > names.size()) return std::nullopt;
        return names[index - 1];
    };
    for (const SegdefNames& names_of : walk.segdefs)
        outline.segments.push_back(SegmentOutline{list_name(names_of.name_index),
                                                  list_name(names_of.class_index),
                                                  names_of.holds_bytes, names_of.use32});
    return outline;
}

}  // namespace kavro
