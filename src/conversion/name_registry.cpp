#include "conversion/name_registry.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "bytes/failure.h"

namespace kavro {

namespace {

// Slots for as many names as a sixteenth of the module's bytes, at most this many
// at first: untouched pages of the table cost nothing, and a module of more names
// makes it grow.
constexpr std::uint32_t kFewestSlots = 4096;
constexpr std::uint32_t kMostFirstSlots = 65536;

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}
std::uint64_t load32(const std::uint8_t* p) {
    std::uint32_t word;
    std::memcpy(&word, p, 4);
    return word;
}

// Names are short, so the hash reads at most two words for a name of up to 16
// bytes: the first and the last eight, overlapping, never a byte past the name.
// Each is multiplied by its own odd constant; the high half of the sum, whose
// every bit depends on every byte, is folded onto the low half.
inline std::uint32_t hash_of(const std::uint8_t* chars, std::size_t length) {
    constexpr std::uint64_t kFirst = 0x9E3779B97F4A7C15ull;
    constexpr std::uint64_t kLast = 0xC2B2AE3D27D4EB4Full;
    std::uint64_t first = length;
    std::uint64_t last = 0;
    if (length >= 8) {
        for (std::size_t at = 0; at + 16 < length; at += 8) {
            first = (first ^ load64(chars + at)) * kFirst;
            first ^= first >> 29;
        }
        first ^= load64(chars + (length > 16 ? length - 16 : 0));
        last = load64(chars + length - 8);
    } else if (length >= 4) {
        first ^= load32(chars) << 8;
        last = load32(chars + length - 4);
    } else if (length > 0) {
        last = std::uint64_t{chars[0]} | (std::uint64_t{chars[length / 2]} << 8) |
               (std::uint64_t{chars[length - 1]} << 16);
    }
    std::uint64_t hash = first * kFirst + last * kLast;
    hash ^= hash >> 32;
    hash *= kFirst;
    return static_cast<std::uint32_t>(hash >> 32);
}

std::uint32_t tag_of(std::uint32_t hash) { return hash & 0xFF000000u; }

// Two counted names, compared in words.
bool same_name(const std::uint8_t* first, const std::uint8_t* second) {
    std::size_t length = first[0];
    if (second[0] != length) return false;
    ++first;
    ++second;
    for (; length >= 8; length -= 8, first += 8, second += 8)
        if (load64(first) != load64(second)) return false;
    if (length >= 4)
        return load32(first) == load32(second) &&
               load32(first + length - 4) == load32(second + length - 4);
    for (; length > 0; --length)
        if (*first++ != *second++) return false;
    return true;
}

// A name in a message: up to its length or its first zero byte.
void append_name(std::string& line, const std::uint8_t* name) {
    line += '"';
    line.append(printed_part(CountedName{name}.view()));
    line += '"';
}

// Rare, and kept out of the path of every name.
#if defined(__GNUC__)
__attribute__((noinline, cold))
#endif
void report(TextSink& messages, const char* first_kind, const std::uint8_t* first,
            const char* second_kind, const std::uint8_t* second, const std::uint8_t* output) {
    std::string line = "KAVRO: ";
    line += first_kind;
    append_name(line, first);
    line += second_kind;
    append_name(line, second);
    line += " both become ";
    append_name(line, output);
    line += ".\n";
    messages.append(line);
}

// The output name at `position`, checked to lie before the cursor.
const std::uint8_t* written_name(const OutputStream& out, std::size_t position) {
    const std::size_t cursor = out.cursor();
    if (position >= cursor || cursor - position <= out.data()[position]) fail_invalid_input();
    return out.data() + position;
}

}  // namespace

NameRegistry::NameRegistry(const std::uint8_t* input, std::size_t input_size)
    : input_(input), input_size_(input_size) {
    std::uint32_t count = kFewestSlots;
    while (count < kMostFirstSlots && count < input_size / 16) count *= 2;
    make_slots(count);
}

void NameRegistry::make_slots(std::uint32_t count) {
    void* slots = std::calloc(count, sizeof(std::uint32_t));
    if (slots == nullptr) throw std::bad_alloc();
    slots_.reset(static_cast<std::uint32_t*>(slots));
    slot_mask_ = count - 1;
}

// A new block of entries, or a table of twice the slots at three quarters full,
// so that probes stay short. Positions and offsets are 32 bits, as in the index of
// LEDATA records: a module past 4 GiB, or of more than 16 million names, exceeds
// the registry's capacity.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
std::uint32_t
NameRegistry::make_room(std::uint32_t hash, std::uint32_t slot, const OutputStream& out) {
    if (entry_count_ >= (1u << kIndexBits) - 1 || input_size_ > 0xFFFFFFFFu ||
        out.cursor() > 0xFFFFFFFFu)
        fail_invalid_input();
    if (entry_count_ % kEntriesPerBlock == 0) blocks_.push_back(std::unique_ptr<Block>(new Block));
    const std::uint32_t slot_count = slot_mask_ + 1;
    if (4 * (std::uint64_t{entry_count_} + 1) > 3 * std::uint64_t{slot_count}) {
        make_slots(slot_count * 2);
        for (std::uint32_t i = 0; i < entry_count_; ++i) {
            const std::uint8_t* placed = out.data() + entry(i).output;
            const std::uint32_t placed_hash = hash_of(placed + 1, placed[0]);
            std::uint32_t at = placed_hash & slot_mask_;
            while (slots_[at] != 0) at = (at + 1) & slot_mask_;
            slots_[at] = tag_of(placed_hash) | (i + 1);
        }
        slot = hash & slot_mask_;
        while (slots_[slot] != 0) slot = (slot + 1) & slot_mask_;
    }
    const std::uint32_t block_end = (entry_count_ / kEntriesPerBlock + 1) * kEntriesPerBlock;
    const std::uint32_t full = (slot_mask_ + 1) / 4 * 3;
    room_until_ = block_end < full ? block_end : full;
    return slot;
}

inline void NameRegistry::insert(CountedName name, std::size_t output_position, Kind new_kind,
                                 std::uint32_t tag, std::uint32_t slot) {
    slots_[slot] = tag | (entry_count_ + 1);
    entry(entry_count_) = Entry{static_cast<std::uint32_t>(output_position), input_offset(name)};
    kind(entry_count_) = new_kind;
    ++entry_count_;
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
void NameRegistry::add_slowly(CountedName name, const OutputStream& out,
                              std::size_t output_position, Kind new_kind, TextSink& messages,
                              std::uint32_t hash, std::uint32_t at) {
    const std::uint8_t* output = out.data() + output_position;
    const std::uint32_t tag = tag_of(hash);
    for (std::uint32_t value; (value = slots_[at]) != 0; at = (at + 1) & slot_mask_) {
        if (tag_of(value) != tag) continue;
        const std::uint32_t index = (value & ((1u << kIndexBits) - 1)) - 1;
        if (same_name(out.data() + entry(index).output, output)) {
            add_known(name, output, index, new_kind, messages);
            return;
        }
    }
    if (entry_count_ >= room_until_) at = make_room(hash, at, out);
    insert(name, output_position, new_kind, tag, at);
}

// Most names are new: their probe meets an empty slot before any of their tag,
// and they take it without a call.
inline void NameRegistry::add(CountedName name, const OutputStream& out,
                              std::size_t output_position, Kind new_kind, TextSink& messages) {
    const std::uint8_t* output = written_name(out, output_position);
    const std::uint32_t hash = hash_of(output + 1, output[0]);
    const std::uint32_t tag = tag_of(hash);
    std::uint32_t at = hash & slot_mask_;
    std::uint32_t value = 0;
    while ((value = slots_[at]) != 0 && tag_of(value) != tag) at = (at + 1) & slot_mask_;
    if (value == 0 && entry_count_ < room_until_) {
        insert(name, output_position, new_kind, tag, at);
        return;
    }
    add_slowly(name, out, output_position, new_kind, messages, hash, at);
}

NameRegistry::Firsts& NameRegistry::firsts_of(std::uint32_t index) {
    Kind& first_kind = kind(index);
    Entry& named = entry(index);
    if (first_kind != kSeveral) {
        Firsts firsts{{0, 0, 0}};
        firsts.of[first_kind] = named.first;
        named.first = static_cast<std::uint32_t>(several_.size());
        first_kind = kSeveral;
        several_.push_back(firsts);
    }
    return several_[named.first];
}

void NameRegistry::add_known(CountedName name, const std::uint8_t* output, std::uint32_t index,
                             Kind kind_of_name, TextSink& messages) {
    // A second entry of the first kind is compared with that first entry alone.
    if (kind(index) == kind_of_name) {
        const std::uint8_t* first = input_name(entry(index).first);
        if (!same_name(first, name.at))
            report(messages, kind_of_name == kPublic ? "Publics " : "Externals ", first, " and ",
                   name.at, output);
        return;
    }
    Firsts& firsts = firsts_of(index);
    std::uint32_t& first = firsts.of[kind_of_name];
    if (first != 0) {
        if (!same_name(input_name(first), name.at))
            report(messages, kind_of_name == kPublic ? "Publics " : "Externals ", input_name(first),
                   " and ", name.at, output);
        return;
    }
    first = input_offset(name);
    // The first external without the prefix and the first public of a name are
    // compared once, when the later of the two comes.
    const std::uint32_t external = firsts.of[kExternal];
    const std::uint32_t public_name = firsts.of[kPublic];
    if (kind_of_name == kPublic && external != 0 && !same_name(input_name(external), name.at))
        report(messages, "External ", input_name(external), " and public ", name.at, output);
    if (kind_of_name == kExternal && public_name != 0 &&
        !same_name(input_name(public_name), name.at))
        report(messages, "External ", name.at, " and public ", input_name(public_name), output);
}

// Out of line, so that the converters that call them stay small enough to inline
// what they call themselves.
void NameRegistry::add_public(CountedName name, const OutputStream& out,
                              std::size_t output_position, TextSink& messages) {
    add(name, out, output_position, kPublic, messages);
}

void NameRegistry::add_external(CountedName name, const OutputStream& out,
                                std::size_t output_position, bool import_removed,
                                TextSink& messages) {
    add(name, out, output_position, import_removed ? kImport : kExternal, messages);
}

}  // namespace kavro
