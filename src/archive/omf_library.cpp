/*
 * Reads an OMF library in one pass over its pages and then, if the header announces one, its
 * dictionary. The header record's own length gives the page size, which sets where each module may
 * start and turns the dictionary's page numbers into file offsets. Modules must all be collected
 * before the dictionary is read, because each symbol is tied to its member by looking up that
 * offset among them.
 */
#include "archive/omf_library.h"

#include <algorithm>
#include <bit>

#include "bytes/failure.h"
#include "omf/record.h"
#include "omf/record_type.h"

namespace kavro::archive {

namespace {

constexpr std::size_t kSmallestPage = 16;
constexpr std::size_t kLargestPage = 32768;
// The dictionary: blocks of 512 bytes, each with 37 buckets that give the word
// offset of an entry (a counted name and the page of its module) in the block.
constexpr std::size_t kDictionaryBlock = 512;
constexpr std::size_t kBuckets = 37;

// The 16-bit length field leaves out the type byte and itself, hence the 3: a length of 13 means
// pages of 16 bytes.
std::size_t page_size_of(const std::uint8_t* data) { return std::size_t{load_u16(data + 1)} + 3; }

bool valid_page_size(std::size_t page) {
    return page >= kSmallestPage && page <= kLargestPage && std::has_single_bit(page);
}

struct LibraryHeader {
    std::size_t page_size = 0;
    std::uint32_t dictionary_offset = 0;
    std::uint16_t dictionary_blocks = 0;
};

LibraryHeader read_header(const InputImage& image) {
    const Record record = read_record(image, 0);
    RecordReader reader(image, record);
    LibraryHeader header;
    header.page_size = record.total_size();
    header.dictionary_offset = reader.u32();
    header.dictionary_blocks = reader.u16();
    return header;
}

// The module at `start`, from its THEADR or LHEADR to its MODEND.
Member read_module(const InputImage& image, std::size_t start) {
    Record record = read_record(image, start);
    if (record.type != kTheadr && record.type != kLheadr) fail_invalid_input();
    RecordReader header(image, record);
    Member member;
    member.name = std::string(header.name().view());
    member.file_offset = start;
    member.data = image.data + start;
    // The walk stops on the MODEND record without stepping past it, so record.next() below gives
    // the module's end with MODEND included.
    while (record.type != kModend16 && record.type != kModend32) {
        record = read_record(image, record.next());
        // The library's own records never stand inside a module.
        if (record.type == kLibraryEnd || record.type == kLibraryHeader) fail_invalid_input();
    }
    member.size = record.next() - start;
    return member;
}

// The binary search needs members in rising file_offset order, which holds because
// read_omf_library appends them as its position grows. A page that is not the exact start of a
// member is invalid input.
std::uint32_t member_at_page(const std::vector<Member>& members, std::size_t offset) {
    const auto found = std::lower_bound(
        members.begin(), members.end(), offset,
        [](const Member& member, std::size_t at) { return member.file_offset < at; });
    if (found == members.end() || found->file_offset != offset) fail_invalid_input();
    return static_cast<std::uint32_t>(found - members.begin());
}

void read_dictionary(const InputImage& image, const LibraryHeader& header, Archive& archive) {
    const std::size_t bytes = std::size_t{header.dictionary_blocks} * kDictionaryBlock;
    // The offset is compared first so that the subtraction cannot wrap below zero.
    if (header.dictionary_offset > image.size || image.size - header.dictionary_offset < bytes)
        fail_invalid_input();
    for (std::size_t block = 0; block < header.dictionary_blocks; ++block) {
        const std::size_t start = header.dictionary_offset + block * kDictionaryBlock;
        for (std::size_t bucket = 0; bucket < kBuckets; ++bucket) {
            // The bucket byte counts words, so 19 means byte 38 of the block, and the largest,
            // 255, gives 510, still inside it. Zero marks an empty bucket.
            const std::size_t entry = std::size_t{image.data[start + bucket]} * 2;
            if (entry == 0) continue;
            // The reader ends with the block, so an entry cannot run on into the next one.
            RecordReader reader(image.data, start + entry, start + kDictionaryBlock);
            const std::string_view name = reader.name().view();
            const std::uint16_t page = reader.u16();
            // The librarian lists each module's own name too, ended by "!".
            if (name.ends_with('!')) continue;
            archive.symbols.push_back({name, member_at_page(archive.members, page * header.page_size)});
        }
    }
}

}  // namespace

bool has_library_header(const std::uint8_t* data, std::size_t size) {
    return size >= 3 && data[0] == kLibraryHeader && valid_page_size(page_size_of(data));
}

Archive read_omf_library(const std::uint8_t* data, std::size_t size) {
    const InputImage image{data, size};
    const LibraryHeader header = read_header(image);
    // The page size is a divisor and a step below, so it is checked here too and does not rest on
    // the caller having run has_library_header.
    if (!valid_page_size(header.page_size)) fail_invalid_input();
    Archive archive;
    std::size_t position = header.page_size;
    while (true) {
        if (position >= size) fail_invalid_input();
        if (data[position] == kLibraryEnd) break;
        archive.members.push_back(read_module(image, position));
        const std::size_t end = position + archive.members.back().size;
        // Rounds up to the next page: with pages of 16, a module ending at 50 puts the next record
        // at 64, and one ending at 64 leaves it there.
        position = (end + header.page_size - 1) / header.page_size * header.page_size;
    }
    if (header.dictionary_blocks != 0) {
        archive.has_index = true;
        read_dictionary(image, header, archive);
    }
    return archive;
}

}  // namespace kavro::archive
