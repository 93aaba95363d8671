/*
 * Mutates a fuzz case that consists of one option byte followed by a COFF object, mostly by
 * editing single fields so that the result still resembles an object. A caller checks the case
 * with is_coff_case and then calls mutate_coff_case, which builds a CoffMutation and runs it once.
 * The constructor reads the object's layout from its header, and the mutation methods find section
 * headers, relocations and symbols through that shared layout. Where the chosen part is absent or
 * out of bounds, they mostly fall back to libFuzzer's generic mutation of the whole case.
 */
#include "coff_mutator.h"

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

// Supplied by libFuzzer: mutates the buffer in place and returns the new size, at most max_size.
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                        std::size_t max_size);

namespace kavro::fuzz {

namespace {

// The first byte of a case picks the options; the object follows it.
constexpr std::size_t kObject = 1;

// Little-endian and free of alignment demands: the bytes 4C 01 give 0x014C. Nothing is
// bounds-checked here, so callers check first.
std::uint32_t load(const std::uint8_t* p, unsigned width) {
    std::uint32_t value = 0;
    for (unsigned k = 0; k < width; ++k) value |= std::uint32_t{p[k]} << (8 * k);
    return value;
}
// Bits above the width are dropped, so 0xFFFFFFFF stored in two bytes becomes FF FF.
void store(std::uint8_t* p, unsigned width, std::uint32_t value) {
    for (unsigned k = 0; k < width; ++k) p[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Section characteristics whose bits change what is carried and how.
constexpr std::uint32_t kSectionFlags[] = {
    0x00000020, 0x00000040, 0x00000080, 0x00000200, 0x00000800,
    0x00001000, 0x01000000, 0x02000000, 0x80000000,
};
constexpr std::uint16_t kRelocationTypes[] = {0x06, 0x14, 0x07, 0x0A, 0x0B, 0x0D, 0x00, 0x01, 0x02};
constexpr std::uint8_t kStorageClasses[] = {2, 3, 6, 101, 103, 105};
// Each name fits the eight-byte header field. "/4" refers to offset 4 of the string table instead
// of spelling the name out.
constexpr const char* kSectionNames[] = {".text", ".data", ".rdata", ".bss", ".drectve", ".debug$S",
                                         ".text$mn", ".tls$", "/4", "//AAAAAE"};

// Meant for one mutation per instance: the layout is read once and not refreshed after an edit.
class CoffMutation {
public:
    // Requires a case accepted by is_coff_case, since up to 20 object bytes, or 56 in the large
    // layout, are read without a check. The counts and offsets found are the input's own claims,
    // hence the holds() tests before they are used.
    CoffMutation(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed)
        : data_(data), size_(size), max_size_(max_size), random_(seed) {
        object_ = data + kObject;
        length_ = size - kObject;
        bigobj_ = load(object_, 2) == 0;
        // The section headers follow the file header and any optional header: with an optional
        // header of 0 bytes they start at 20.
        header_ = bigobj_ ? 56 : 20 + load(object_ + 16, 2);
        sections_ = bigobj_ ? load(object_ + 44, 4) : load(object_ + 2, 2);
        symbols_at_ = load(object_ + (bigobj_ ? 48 : 8), 4);
        symbol_count_ = load(object_ + (bigobj_ ? 52 : 12), 4);
        symbol_size_ = bigobj_ ? 20 : 18;
    }

    std::size_t run() {
        // Picks 10 to 12 reach the default, so 3 in 13 mutations are generic. Only the generic
        // mutation can change the case's size; the field edits return size_.
        switch (pick(13)) {
            case 0: data_[0] ^= static_cast<std::uint8_t>(1u << pick(8)); return size_;
            case 1: return header_field();
            case 2:
            case 3: return section_field();
            case 4:
            case 5: return relocation_field();
            case 6:
            case 7: return symbol_field();
            case 8: return section_bytes();
            case 9: return debug_section();
            default: return LLVMFuzzerMutate(data_, size_, max_size_);
        }
    }

private:
    // A zero bound yields 0 rather than a division by zero; otherwise the result is 0 to bound -
    // 1.
    std::size_t pick(std::size_t bound) { return bound == 0 ? 0 : random_() % bound; }

    // A value near `near` or one of the values that break a bound.
    std::uint32_t interesting(std::uint32_t near) {
        switch (pick(8)) {
            case 0: return 0;
            case 1: return near + 1;
            // Wraps to 0xFFFFFFFF when the field holds 0; store() then cuts it to the field's
            // width.
            case 2: return near - 1;
            case 3: return near + static_cast<std::uint32_t>(pick(64));
            case 4: return static_cast<std::uint32_t>(length_);
            case 5: return 0xFFFF;
            case 6: return 0xFFFFFFFF;
            default: return static_cast<std::uint32_t>(random_());
        }
    }

    // The first test keeps the subtraction from wrapping. With length_ 100, four bytes at 96 fit,
    // at 97 they do not, and 101 is rejected before 100 - 101 is computed.
    bool holds(std::size_t at, std::size_t count) const { return at <= length_ && length_ - at >= count; }

    void change(std::size_t at, unsigned width) {
        if (holds(at, width)) store(object_ + at, width, interesting(load(object_ + at, width)));
    }

    std::size_t header_field() {
        static constexpr std::size_t kOrdinary[][2] = {{2, 2}, {8, 4}, {12, 4}, {16, 2}};
        static constexpr std::size_t kBigobj[][2] = {{6, 2}, {44, 4}, {48, 4}, {52, 4}};
        // Rows are offset and width. Both tables need the same number of rows for the reference to
        // bind to either, and pick(4) relies on there being four.
        const auto& field = (bigobj_ ? kBigobj : kOrdinary)[pick(4)];
        change(field[0], static_cast<unsigned>(field[1]));
        return size_;
    }

    std::size_t section_header(std::size_t section) const { return header_ + 40 * section; }

    std::size_t section_field() {
        if (sections_ == 0) return LLVMFuzzerMutate(data_, size_, max_size_);
        // The count comes from the input and may be huge; the cap keeps picks near the start,
        // where headers are likelier to lie inside the object.
        const std::size_t at = section_header(pick(std::min<std::size_t>(sections_, 256)));
        if (!holds(at, 40)) return LLVMFuzzerMutate(data_, size_, max_size_);
        switch (pick(6)) {
            case 0: {
                const char* name = kSectionNames[pick(sizeof kSectionNames / sizeof *kSectionNames)];
                // Clears the old name first, so a short one such as ".bss" is padded with zeros;
                // an eight-character name has no terminator.
                std::fill_n(object_ + at, 8, 0);
                std::copy(name, name + std::min<std::size_t>(8, std::char_traits<char>::length(name)), object_ + at);
                break;
            }
            case 1: {
                std::uint32_t flags = load(object_ + at + 36, 4);
                flags ^= kSectionFlags[pick(sizeof kSectionFlags / sizeof *kSectionFlags)];
                store(object_ + at + 36, 4, flags);
                break;
            }
            case 2: {
                const std::uint32_t flags = load(object_ + at + 36, 4);
                // Replaces only bits 20 to 23, COFF's alignment field, with a value from 0 to 15.
                store(object_ + at + 36, 4, (flags & ~0x00F00000u) | (static_cast<std::uint32_t>(pick(16)) << 20));
                break;
            }
            default: {
                static constexpr std::size_t kFields[][2] = {{12, 4}, {16, 4}, {20, 4}, {24, 4}, {32, 2}};
                const auto& field = kFields[pick(5)];
                change(at + field[0], static_cast<unsigned>(field[1]));
            }
        }
        return size_;
    }

    std::size_t relocation_field() {
        // Sections without relocations are common, so several are tried before falling back.
        for (int attempt = 0; attempt < 8 && sections_ != 0; ++attempt) {
            const std::size_t at = section_header(pick(std::min<std::size_t>(sections_, 256)));
            if (!holds(at, 40)) continue;
            const std::size_t count = load(object_ + at + 32, 2);
            const std::size_t table = load(object_ + at + 24, 4);
            if (count == 0) continue;
            // Entries are 10 bytes: with the table at 200, pick 2 gives 220.
            const std::size_t entry = table + 10 * pick(count);
            if (!holds(entry, 10)) continue;
            switch (pick(4)) {
                case 0:
                    store(object_ + entry + 8, 2,
                          kRelocationTypes[pick(sizeof kRelocationTypes / sizeof *kRelocationTypes)]);
                    break;
                // Reaches two past the last valid index: with 10 symbols, 10 and 11 name none.
                case 1: store(object_ + entry + 4, 4, static_cast<std::uint32_t>(pick(symbol_count_ + 2))); break;
                default: change(entry, 4);
            }
            return size_;
        }
        return LLVMFuzzerMutate(data_, size_, max_size_);
    }

    std::size_t symbol_field() {
        if (symbol_count_ == 0) return LLVMFuzzerMutate(data_, size_, max_size_);
        const std::size_t at = symbols_at_ + symbol_size_ * pick(std::min<std::size_t>(symbol_count_, 4096));
        if (!holds(at, symbol_size_)) return LLVMFuzzerMutate(data_, size_, max_size_);
        const std::size_t section = at + 12;
        // The large layout's section number is two bytes wider, so the class sits at 16 of 18
        // bytes or 18 of 20; the auxiliary record count is the byte after it.
        const std::size_t storage_class = at + symbol_size_ - 2;
        switch (pick(7)) {
            case 0:
                // Covers -2 to sections_ + 1: with 3 sections, the special numbers -2, -1 and 0,
                // the real ones 1 to 3, and 4, which names no section.
                store(object_ + section, bigobj_ ? 4 : 2,
                      static_cast<std::uint32_t>(static_cast<std::int32_t>(pick(sections_ + 4)) - 2));
                break;
            case 1:
                object_[storage_class] = kStorageClasses[pick(sizeof kStorageClasses / sizeof *kStorageClasses)];
                break;
            case 2: object_[storage_class + 1] = static_cast<std::uint8_t>(pick(3)); break;
            case 3:
                // In a section's definition, the selection and the associated section.
                if (holds(at + symbol_size_ + 15, 1)) object_[at + symbol_size_ + 14] = static_cast<std::uint8_t>(pick(8));
                break;
            case 4:
                if (holds(at + symbol_size_ + 14, 2))
                    store(object_ + at + symbol_size_ + 12, 2, static_cast<std::uint32_t>(pick(sections_ + 2)));
                break;
            case 5: change(at + 4, 4); break;  // a long name's offset
            default: change(at + 8, 4);        // the value
        }
        return size_;
    }

    std::size_t section_bytes() {
        if (sections_ == 0) return LLVMFuzzerMutate(data_, size_, max_size_);
        const std::size_t at = section_header(pick(std::min<std::size_t>(sections_, 256)));
        if (!holds(at, 40)) return LLVMFuzzerMutate(data_, size_, max_size_);
        const std::size_t bytes = load(object_ + at + 16, 4);
        const std::size_t start = load(object_ + at + 20, 4);
        if (bytes == 0 || !holds(start, bytes)) return LLVMFuzzerMutate(data_, size_, max_size_);
        // In place: the object's layout stays as it is.
        LLVMFuzzerMutate(object_ + start, bytes, bytes);
        return size_;
    }

    // Whether section `section` is named .debug_* or .debug$*, through the string
    // table for a long name.
    bool is_debug_section(std::size_t section) const {
        const std::size_t at = section_header(section);
        if (!holds(at, 8)) return false;
        const char* name = reinterpret_cast<const char*>(object_ + at);
        if (std::string_view(name, 6) == ".debug") return true;
        if (name[0] != '/') return false;
        std::size_t offset = 0;
        // Reads at most seven digits and stops at the first other character, so "/4" gives 4.
        for (std::size_t k = 1; k < 8 && name[k] >= '0' && name[k] <= '9'; ++k) offset = offset * 10 + (name[k] - '0');
        // The string table directly follows the symbol table, and name offsets count from its
        // start.
        const std::size_t strings = symbols_at_ + symbol_size_ * symbol_count_;
        return holds(strings + offset, 6) &&
               std::string_view(reinterpret_cast<const char*>(object_ + strings + offset), 6) == ".debug";
    }

    // The debug information the unit is written from: its bytes mutated in place,
    // or the section cut short, so that the readers meet what they must refuse
    // without failing the conversion.
    std::size_t debug_section() {
        const std::size_t count = std::min<std::size_t>(sections_, 256);
        // Sized to match the cap on count, so found cannot overflow.
        std::size_t found[256];
        std::size_t debug = 0;
        for (std::size_t k = 0; k < count; ++k)
            if (is_debug_section(k)) found[debug++] = k;
        if (debug == 0) return section_bytes();
        const std::size_t at = section_header(found[pick(debug)]);
        const std::size_t bytes = load(object_ + at + 16, 4);
        const std::size_t start = load(object_ + at + 20, 4);
        if (bytes == 0 || !holds(start, bytes)) return LLVMFuzzerMutate(data_, size_, max_size_);
        if (pick(4) == 0) {
            // The new size is below the old one: 100 becomes 0 to 99. The bytes cut off stay in
            // the file, so no other offset shifts.
            store(object_ + at + 16, 4, static_cast<std::uint32_t>(pick(bytes)));
        } else if (pick(2) == 0) {
            object_[start + pick(bytes)] ^= static_cast<std::uint8_t>(1u << pick(8));
        } else {
            LLVMFuzzerMutate(object_ + start, bytes, bytes);
        }
        return size_;
    }

    std::uint8_t* data_;
    std::size_t size_;
    std::size_t max_size_;
    std::minstd_rand random_;
    // Points one byte into data_, past the options; all offsets in this class count from here, and
    // length_ leaves that byte out too.
    std::uint8_t* object_;
    std::size_t length_;
    bool bigobj_;
    std::size_t header_;
    std::size_t sections_;
    std::size_t symbols_at_;
    std::size_t symbol_count_;
    std::size_t symbol_size_;
};

}  // namespace

bool is_coff_case(const std::uint8_t* data, std::size_t size) {
    // The smallest ordinary case is 21 bytes; the large layout needs 57, tested before its fields
    // are read.
    if (size < kObject + 20) return false;
    const std::uint8_t* object = data + kObject;
    if (object[0] == 0x4C && object[1] == 0x01) return true;
    // The large layout: an anonymous header of version 2.
    return size >= kObject + 56 && object[0] == 0 && object[1] == 0 && object[2] == 0xFF &&
           object[3] == 0xFF && object[4] == 2;
}

// The case must have passed is_coff_case. The seed fixes the choices made here; 0 and 1 give the
// same sequence, as minstd_rand replaces a zero seed with 1.
std::size_t mutate_coff_case(std::uint8_t* data, std::size_t size, std::size_t max_size,
                             unsigned seed) {
    return CoffMutation(data, size, max_size, seed).run();
}

}  // namespace kavro::fuzz
