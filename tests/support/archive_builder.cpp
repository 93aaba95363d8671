/*
 * Builds archives in memory for tests, as ar files in two layouts and as OMF libraries with a
 * dictionary. Both builders take the same member list and return the finished bytes, but they
 * solve the problem of forward references differently. The ar builder works out the size of each
 * index member first, because the index holds the offsets of members that come after it. The OMF
 * builder reserves a first page, appends modules, end record and dictionary, and fills in the
 * header once their places are known.
 */
#include "support/archive_builder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kavro::test {

namespace {

// The sum of the field widths in ar_header: 16 + 12 + 6 + 6 + 8 + 10 + 2. The offsets in
// ar_archive are wrong if the two disagree.
constexpr std::size_t kHeaderSize = 60;

void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }
void append(Bytes& to, const std::string& text) { to.insert(to.end(), text.begin(), text.end()); }

// Text longer than the field is cut, so a long value cannot shift the fields after it.
std::string padded(const std::string& text, std::size_t width) {
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    return field;
}

// A member with its header, padded to an even size.
Bytes ar_member(const std::string& name, const Bytes& data) {
    // The size field states the data without its padding byte. The header is even, so the padding
    // depends on the data alone: 3 bytes of data give 60 + 3 + 1 = 64, the same as padded_size(3).
    Bytes bytes = ar_header(name, std::to_string(data.size()));
    append(bytes, data);
    if (bytes.size() % 2 != 0) bytes.push_back('\n');
    return bytes;
}

std::size_t padded_size(std::size_t data_size) { return kHeaderSize + data_size + data_size % 2; }

}  // namespace

// Most significant byte first, as the first linker member stores its count and offsets.
Bytes be32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

Bytes ar_header(const std::string& name, const std::string& size, const std::string& end) {
    Bytes header;
    append(header, padded(name, 16));
    append(header, padded("0", 12));
    append(header, padded("0", 6));
    append(header, padded("0", 6));
    append(header, padded("644", 8));
    append(header, padded(size, 10));
    append(header, end.substr(0, 2));
    return header;
}

Bytes ar_archive(const std::vector<ArchiveMember>& members, ArLayout layout) {
    const bool microsoft = layout == ArLayout::microsoft;
    // The long-name member and each member's name field.
    std::string long_names;
    std::vector<std::string> name_fields;
    for (const ArchiveMember& member : members) {
        // The name field is 16 wide and a short name needs one place for its closing slash, so 15
        // characters is the longest that fits.
        if (member.name.size() <= 15) {
            name_fields.push_back(member.name + "/");
            continue;
        }
        // The offset is taken before the name is added, so it points at the name's start. After a
        // first long name of 16 characters at /0, the second is at /17 in the Microsoft layout and
        // at /18 with the two-byte ending.
        name_fields.push_back("/" + std::to_string(long_names.size()));
        long_names += member.name;
        long_names += microsoft ? std::string(1, '\0') : std::string("/\n");
    }

    // The symbols in member order (the first linker member) and sorted (the second).
    std::vector<std::pair<std::string, std::size_t>> symbols;
    std::size_t names_size = 0;
    for (std::size_t i = 0; i < members.size(); ++i)
        for (const std::string& symbol : members[i].symbols) {
            symbols.emplace_back(symbol, i);
            names_size += symbol.size() + 1;
        }
    // These sums must match what is appended to `first` and `second` below, and the offset must
    // add the members in the order they are written. With one member and the one symbol "_a",
    // first_size is 4 + 4 + 3 = 11 and takes 72 bytes, so the member starts at 80. In the
    // Microsoft layout second_size is 17 and takes 78 more, giving 158.
    const std::size_t first_size = 4 + 4 * symbols.size() + names_size;
    const std::size_t second_size = 4 + 4 * members.size() + 4 + 2 * symbols.size() + names_size;
    std::size_t offset = 8 + padded_size(first_size);
    if (microsoft) offset += padded_size(second_size);
    if (!long_names.empty()) offset += padded_size(long_names.size());
    std::vector<std::uint32_t> member_offsets;
    for (const ArchiveMember& member : members) {
        // The offset is that of the member's header, not of its data.
        member_offsets.push_back(static_cast<std::uint32_t>(offset));
        offset += padded_size(member.data.size());
    }

    Bytes first = be32(static_cast<std::uint32_t>(symbols.size()));
    // One offset for each symbol, so a member with several symbols has its offset repeated.
    for (const auto& symbol : symbols) append(first, be32(member_offsets[symbol.second]));
    for (const auto& symbol : symbols) append(first, symbol.first + std::string(1, '\0'));

    Bytes archive;
    append(archive, std::string("!<arch>\n"));
    append(archive, ar_member("/", first));
    if (microsoft) {
        std::vector<std::pair<std::string, std::size_t>> sorted = symbols;
        // Pairs compare by name and then by member, so a symbol defined twice keeps its members in
        // order.
        std::sort(sorted.begin(), sorted.end());
        Bytes second = u32(static_cast<std::uint32_t>(members.size()));
        for (const std::uint32_t at : member_offsets) append(second, u32(at));
        append(second, u32(static_cast<std::uint32_t>(sorted.size())));
        // Member numbers in this index start at 1.
        for (const auto& symbol : sorted) append(second, u16(static_cast<std::uint16_t>(symbol.second + 1)));
        for (const auto& symbol : sorted) append(second, symbol.first + std::string(1, '\0'));
        append(archive, ar_member("/", second));
    }
    if (!long_names.empty()) append(archive, ar_member("//", Bytes(long_names.begin(), long_names.end())));
    for (std::size_t i = 0; i < members.size(); ++i)
        append(archive, ar_member(name_fields[i], members[i].data));
    return archive;
}

Bytes omf_library(const std::vector<ArchiveMember>& modules, std::size_t page_size) {
    const auto pad_to = [](Bytes& bytes, std::size_t boundary) {
        bytes.resize((bytes.size() + boundary - 1) / boundary * boundary, 0);
    };
    // Page 0 is held back for the header, so the first module is on page 1. Padding after each
    // module keeps the size a multiple of page_size, which makes the page division exact.
    Bytes library(page_size, 0);
    std::vector<std::pair<std::string, std::size_t>> entries;  // name, page
    for (const ArchiveMember& module : modules) {
        const std::size_t page = library.size() / page_size;
        append(library, module.data);
        pad_to(library, page_size);
        entries.emplace_back(module.name + "!", page);
        for (const std::string& symbol : module.symbols) entries.emplace_back(symbol, page);
    }
    // The end record pads the library to the dictionary's 512-byte boundary.
    const std::size_t end_at = library.size();
    // Rounds up after leaving 3 bytes for the end record's type and length. With end_at 32 the
    // dictionary starts at 512 and the length is 512 - 32 - 3 = 477.
    const std::size_t dictionary_at = (end_at + 3 + 511) / 512 * 512;
    library.resize(dictionary_at, 0);
    library[end_at] = 0xF1;
    library[end_at + 1] = static_cast<std::uint8_t>(dictionary_at - end_at - 3);
    library[end_at + 2] = static_cast<std::uint8_t>((dictionary_at - end_at - 3) >> 8);

    // Entries fill each block's buckets in turn, each entry word-aligned after the
    // 37 buckets and the free-space byte.
    std::size_t blocks = 0;
    std::size_t next = 0;
    while (next < entries.size()) {
        Bytes block(512, 0);
        std::size_t at = 38;
        for (std::size_t bucket = 0; bucket < 37 && next < entries.size(); ++bucket) {
            const auto& [name, page] = entries[next];
            // An entry is a length byte, the name and a two-byte page. One that does not fit is
            // left for the next block, as `next` has not moved.
            if (at + 1 + name.size() + 2 > 512) break;
            // Buckets hold word offsets, so that a byte can reach the whole block: the first
            // entry, at byte 38, is stored as 19.
            block[bucket] = static_cast<std::uint8_t>(at / 2);
            block[at] = static_cast<std::uint8_t>(name.size());
            std::memcpy(block.data() + at + 1, name.data(), name.size());
            block[at + 1 + name.size()] = static_cast<std::uint8_t>(page);
            block[at + 2 + name.size()] = static_cast<std::uint8_t>(page >> 8);
            at += (1 + name.size() + 2 + 1) / 2 * 2;
            ++next;
        }
        // A full block has `at` at 512, whose word offset 256 does not fit a byte, so 0xFF is
        // written instead.
        block[37] = at / 2 >= 256 ? 0xFF : static_cast<std::uint8_t>(at / 2);
        append(library, block);
        ++blocks;
    }

    // The header: its length makes the page size; the dictionary's place and blocks.
    library[0] = 0xF0;
    // The length leaves out the type and length bytes themselves: a page size of 16 gives 13. The
    // fields copied in below end at byte 9, so a page needs at least 10 bytes.
    library[1] = static_cast<std::uint8_t>(page_size - 3);
    library[2] = static_cast<std::uint8_t>((page_size - 3) >> 8);
    const Bytes place = cat({u32(static_cast<std::uint32_t>(dictionary_at)),
                             u16(static_cast<std::uint16_t>(blocks)), byte(0x01)});
    std::copy(place.begin(), place.end(), library.begin() + 3);
    return library;
}

}  // namespace kavro::test
