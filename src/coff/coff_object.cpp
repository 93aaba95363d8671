#include "coff/coff_object.h"

#include <algorithm>
#include <cstring>

#include "coff/coff_format.h"
#include "coff/section_groups.h"
#include "bytes/failure.h"
#include "bytes/byte_reader.h"

namespace kavro::coff {

namespace {

constexpr std::size_t kFileHeaderSize = 20;
constexpr std::size_t kBigobjHeaderSize = 56;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kSymbolSize = 18;
constexpr std::size_t kBigobjSymbolSize = 20;
constexpr std::size_t kRelocationSize = 10;

// The characters of a name field of `width` bytes, up to its first zero byte.
std::string_view padded_name(const std::uint8_t* field, std::size_t width) {
    // A name that fills the whole field has no terminator, so the search stops at the width and a
    // miss means full length.
    const void* zero = std::memchr(field, 0, width);
    const std::size_t length =
        zero == nullptr ? width : static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - field);
    return {reinterpret_cast<const char*>(field), length};
}

// A section name field that starts with "/" names a string-table offset: in
// decimal, or in base 64 after "//" for offsets too large for seven digits.
std::uint32_t long_section_name_offset(const std::uint8_t* field) {
    // At most six base-64 digits fit after "//", which is 36 bits, so the sum cannot overflow 64
    // bits but can exceed the 32-bit range tested at the end.
    std::uint64_t offset = 0;
    if (field[1] == '/') {
        std::size_t k = 2;
        for (; k < 8 && field[k] != 0; ++k) {
            const std::uint8_t c = field[k];
            unsigned digit = 0;
            if (c >= 'A' && c <= 'Z') digit = c - 'A';
            else if (c >= 'a' && c <= 'z') digit = c - 'a' + 26;
            else if (c >= '0' && c <= '9') digit = c - '0' + 52;
            else if (c == '+') digit = 62;
            else if (c == '/') digit = 63;
            else fail_invalid_input();
            // Most significant digit first: "//BA" gives 1 * 64 + 0 = 64.
            offset = offset * 64 + digit;
        }
        // No digit was read, so the field names no offset.
        if (k == 2) fail_invalid_input();
    } else {
        std::size_t k = 1;
        for (; k < 8 && field[k] != 0; ++k) {
            if (field[k] < '0' || field[k] > '9') fail_invalid_input();
            // "/123" gives 1, 12, then 123.
            offset = offset * 10 + (field[k] - '0');
        }
        if (k == 1) fail_invalid_input();
    }
    if (offset > UINT32_MAX) fail_invalid_input();
    return static_cast<std::uint32_t>(offset);
}

}  // namespace

bool Section::uninitialised() const { return (characteristics & kSectionUninitialisedData) != 0; }

std::uint32_t Section::alignment() const {
    const std::uint32_t field = (characteristics & kSectionAlignMask) >> kSectionAlignShift;
    // The field holds log2 of the alignment plus one, which leaves 0 free to mean "not stated".
    // 0x00500000 gives 5, hence 1 << 4 = 16 bytes; 14 gives 8192, and 15 is rejected.
    if (field == 0) return 16;
    if (field > 14) fail_invalid_input();
    return std::uint32_t{1} << (field - 1);
}

CoffObject::CoffObject(const std::uint8_t* data, std::size_t size, bool bigobj)
    : data_(data), size_(size), symbol_size_(bigobj ? kBigobjSymbolSize : kSymbolSize) {
    std::uint32_t section_count = 0;
    std::uint32_t symbol_table = 0;
    std::size_t header_size = 0;
    if (bigobj) {
        ByteReader header(data, 44, size);
        section_count = header.u32();
        symbol_table = header.u32();
        symbol_count_ = header.u32();
        header_size = kBigobjHeaderSize;
    } else {
        ByteReader header(data, 2, size);
        section_count = header.u16();
        header.skip(4);  // time stamp
        symbol_table = header.u32();
        symbol_count_ = header.u32();
        header_size = kFileHeaderSize + header.u16();  // and the optional header
    }
    // The headers and the section table make one range from the file's start.
    claim(0, 1, header_size + std::uint64_t{section_count} * kSectionHeaderSize);
    const std::uint8_t* section_table = data + header_size;

    if (symbol_table != 0 || symbol_count_ != 0) {
        symbols_ = data + claim(symbol_table, symbol_count_, symbol_size_);
        // The string table follows the symbols: its size (itself included), then the
        // names. An object may end right after its symbols and have none.
        const std::size_t strings = symbol_table + std::size_t{symbol_count_} * symbol_size_;
        if (size - strings >= 4) {
            strings_size_ = std::max<std::uint32_t>(load_u32(data + strings), 4);
            strings_ = data + claim(strings, strings_size_, 1);
        } else if (size != strings) {
            fail_invalid_input();
        }
    }
    read_sections(section_table, section_count);
    read_symbols();
    check_disjoint();
}

std::size_t CoffObject::claim(std::uint64_t start, std::uint64_t count, std::uint64_t width) {
    // Counts come from fields of at most 32 bits and widths are small, so the 64-bit product
    // cannot overflow. Testing start first keeps the subtraction below from wrapping.
    const std::uint64_t bytes = count * width;
    if (start > size_ || size_ - start < bytes) fail_invalid_input();
    // Empty ranges share no bytes with anything, so they are checked for position but left out of
    // the overlap test.
    if (bytes != 0)
        claimed_.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(start + bytes)});
    return static_cast<std::size_t>(start);
}

std::string_view CoffObject::long_name(std::uint32_t offset) const {
    // Offsets count from the table's size field, so the first name is at 4. Without a string table
    // the size is 0 and every offset fails here.
    if (offset < 4 || offset >= strings_size_) fail_invalid_input();
    const std::uint8_t* start = strings_ + offset;
    const void* zero = std::memchr(start, 0, strings_size_ - offset);
    // The terminator must lie inside the table, or the name would run into whatever follows it.
    if (zero == nullptr) fail_invalid_input();
    return {reinterpret_cast<const char*>(start),
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start)};
}

std::string_view CoffObject::section_name(const std::uint8_t* field) const {
    if (field[0] != '/') return padded_name(field, 8);
    return long_name(long_section_name_offset(field));
}

void CoffObject::read_sections(const std::uint8_t* table, std::uint32_t count) {
    // A large object may name more groups of sections than a module holds segments:
    // it is refused before its table is built.
    SegmentCount segments;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* header = table + std::size_t{i} * kSectionHeaderSize;
        segments.add(section_name(header), load_u32(header + 36));
    }
    sections_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* header = table + std::size_t{i} * kSectionHeaderSize;
        Section& section = sections_[i];
        section.name = section_name(header);
        section.virtual_address = load_u32(header + 12);
        section.size = load_u32(header + 16);
        const std::uint32_t raw_data = load_u32(header + 20);
        const std::uint32_t relocations = load_u32(header + 24);
        const std::uint16_t declared_relocations = load_u16(header + 32);
        section.characteristics = load_u32(header + 36);
        if (!section.uninitialised()) section.data = data_ + claim(raw_data, section.size, 1);
        if (declared_relocations == 0) continue;
        // More than 65,534 relocations: the first entry holds their number, itself
        // included, in its address field.
        const bool overflow = (section.characteristics & kSectionRelocationOverflow) != 0 &&
                              declared_relocations == 0xFFFF;
        std::uint32_t entries = declared_relocations;
        if (overflow) {
            if (relocations > size_ || size_ - relocations < kRelocationSize) fail_invalid_input();
            entries = load_u32(data_ + relocations);
            if (entries == 0) fail_invalid_input();
        }
        section.relocations = data_ + claim(relocations, entries, kRelocationSize);
        section.relocation_count = entries;
        if (overflow) {
            section.relocations += kRelocationSize;
            section.relocation_count -= 1;
        }
    }
}

void CoffObject::read_symbols() {
    // Entries start as auxiliary records; the walk marks just those it lands on as symbols.
    is_symbol_.assign(symbol_count_, 0);
    const std::size_t aux_count_at = symbol_size_ - 1;
    for (std::uint32_t i = 0; i < symbol_count_;) {
        is_symbol_[i] = 1;
        const std::uint32_t aux_count = symbols_[std::size_t{i} * symbol_size_ + aux_count_at];
        // Auxiliary records must fit in the table, which lets symbol hand out a pointer to them
        // unchecked. With 5 entries, a first symbol with 2 records moves the walk to entry 3.
        if (symbol_count_ - i - 1 < aux_count) fail_invalid_input();
        i += 1 + aux_count;
    }
}

Symbol CoffObject::symbol(std::uint32_t index) const {
    const std::uint8_t* entry = symbols_ + std::size_t{index} * symbol_size_;
    Symbol symbol;
    symbol.name = load_u32(entry) == 0 ? long_name(load_u32(entry + 4)) : padded_name(entry, 8);
    symbol.value = load_u32(entry + 8);
    symbol.section = symbol_section(index);
    symbol.type = load_u16(entry + (symbol_size_ == kBigobjSymbolSize ? 16 : 14));
    symbol.storage_class = entry[symbol_size_ - 2];
    symbol.aux_count = entry[symbol_size_ - 1];
    if (symbol.aux_count != 0) symbol.aux = entry + symbol_size_;
    return symbol;
}

std::int32_t CoffObject::symbol_section(std::uint32_t index) const {
    const std::uint8_t* entry = symbols_ + std::size_t{index} * symbol_size_;
    if (symbol_size_ == kBigobjSymbolSize) return static_cast<std::int32_t>(load_u32(entry + 12));
    return static_cast<std::int16_t>(load_u16(entry + 12));
}

// Reads the auxiliary record without a null check, so the symbol should have passed
// is_section_definition.
SectionDefinition CoffObject::section_definition(const Symbol& symbol) const {
    SectionDefinition definition;
    definition.selection = symbol.aux[14];
    definition.associated_section = load_u16(symbol.aux + 12);
    // The large layout keeps the upper 16 bits of the section number apart from the lower ones: 1
    // at offset 16 and 2 at offset 12 give 65,538.
    if (symbol_size_ == kBigobjSymbolSize)
        definition.associated_section |= std::uint32_t{load_u16(symbol.aux + 16)} << 16;
    return definition;
}

std::string_view CoffObject::file_name(const Symbol& symbol) const {
    // GNU tools put a long name in the string table, as for a symbol's name: four
    // zero bytes and its offset.
    if (symbol.aux_count != 0 && load_u32(symbol.aux) == 0 && load_u32(symbol.aux + 4) != 0)
        return long_name(load_u32(symbol.aux + 4));
    return padded_name(symbol.aux, symbol.aux_count * symbol_size_);
}

// k must be below the section's relocation_count; the count entry of an overflowing table has
// already been skipped.
Relocation CoffObject::relocation(const Section& section, std::uint32_t k) const {
    const std::uint8_t* entry = section.relocations + std::size_t{k} * kRelocationSize;
    return Relocation{load_u32(entry), load_u32(entry + 4), load_u16(entry + 8)};
}

// Tables and section bytes that share bytes of the file are a malformed object,
// never two views of the same data.
void CoffObject::check_disjoint() {
    std::sort(claimed_.begin(), claimed_.end(),
              [](const FileRange& a, const FileRange& b) { return a.start < b.start; });
    // Once sorted by start, comparing neighbours is enough: if each range begins at or after the
    // previous end, no two can overlap. Ranges that merely touch, such as [0, 60) and [60, 100),
    // pass.
    for (std::size_t i = 1; i < claimed_.size(); ++i)
        if (claimed_[i].start < claimed_[i - 1].end) fail_invalid_input();
    // The ranges serve just this test, so their memory is released.
    claimed_.clear();
    claimed_.shrink_to_fit();
}

// Requiring an auxiliary record and a positive section number rules out undefined and absolute
// symbols and makes section_definition's reads valid.
bool is_section_definition(const Symbol& symbol) {
    return symbol.storage_class == kClassStatic && symbol.value == 0 && symbol.type == 0 &&
           symbol.aux_count != 0 && symbol.section > 0;
}

}  // namespace kavro::coff
