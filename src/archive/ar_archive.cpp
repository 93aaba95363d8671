#include "archive/ar_archive.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "bytes/byte_reader.h"
#include "bytes/failure.h"

namespace kavro::archive {

namespace {

constexpr char kSignature[] = "!<arch>\n";
// A thin archive names its members' files instead of holding them.
constexpr char kThinSignature[] = "!<thin>\n";

// A member header: name[16], date[12], owner[6], group[6], mode[8], size[10],
// and the two bytes "`\n".
constexpr std::size_t kHeaderSize = 60;
constexpr std::size_t kNameWidth = 16;
constexpr std::size_t kSizeAt = 48;
constexpr std::size_t kSizeWidth = 10;
constexpr std::size_t kEndAt = 58;

std::string_view as_text(const std::uint8_t* p, std::size_t n) {
    return {reinterpret_cast<const char*>(p), n};
}

std::string_view trimmed(std::string_view field) {
    const std::size_t end = field.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string_view() : field.substr(0, end + 1);
}

// A decimal field: digits, then spaces to its end; nothing else.
std::uint64_t decimal(std::string_view field) {
    const std::string_view digits = trimmed(field);
    if (digits.empty() || digits.size() > 19) fail_invalid_input();
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') fail_invalid_input();
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::uint32_t load_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint64_t load_be64(const std::uint8_t* p) {
    return (std::uint64_t{load_be32(p)} << 32) | load_be32(p + 4);
}

struct Span {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The symbol-index members an archive may hold, in the order they are preferred:
// Microsoft's second linker member names members by index, the others by the
// offset of their headers.
struct IndexMembers {
    Span second_linker;
    Span sym64;
    Span first_linker;
    Span bsd;
    bool first_seen = false;
};

// Zero-ended names that follow each other from `reader`'s position to its end.
class NameList {
public:
    explicit NameList(ByteReader& reader) : reader_(reader) {}
    std::string_view next() {
        const std::uint8_t* start = reader_.base() + reader_.position();
        const void* zero = std::memchr(start, 0, reader_.remaining());
        if (zero == nullptr) fail_invalid_input();
        const auto length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start);
        reader_.skip(length + 1);
        return as_text(start, length);
    }

private:
    ByteReader& reader_;
};

class MemberLocator {
public:
    explicit MemberLocator(const std::vector<Member>& members) : members_(members) {}
    // The member whose header starts at `offset`; any other offset is invalid input.
    std::uint32_t at(std::uint64_t offset) const {
        const auto found = std::lower_bound(
            members_.begin(), members_.end(), offset,
            [](const Member& member, std::uint64_t at) { return member.file_offset < at; });
        if (found == members_.end() || found->file_offset != offset) fail_invalid_input();
        return static_cast<std::uint32_t>(found - members_.begin());
    }

private:
    const std::vector<Member>& members_;
};

// The first linker member (big-endian) and "/SYM64/": a count, the header offset
// of the member defining each symbol, then the symbols' names.
void read_offset_index(const Span& index, unsigned width, const MemberLocator& locate,
                       std::vector<IndexedSymbol>& symbols) {
    if (index.size == 0) return;
    ByteReader reader(index.data, 0, index.size);
    const std::uint64_t count = width == 8 ? load_be64(reader.bytes(8)) : load_be32(reader.bytes(4));
    if (count > reader.remaining() / width) fail_invalid_input();
    const std::uint8_t* offsets = reader.bytes(static_cast<std::size_t>(count) * width);
    NameList names(reader);
    symbols.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* field = offsets + i * width;
        const std::uint64_t offset = width == 8 ? load_be64(field) : load_be32(field);
        symbols.push_back({names.next(), locate.at(offset)});
    }
}

// Microsoft's second linker member (little-endian): the members' header offsets,
// then for each symbol the 1-based number of its member in that list, then the
// names.
void read_second_linker(const Span& index, const MemberLocator& locate,
                        std::vector<IndexedSymbol>& symbols) {
    if (index.size == 0) return;
    ByteReader reader(index.data, 0, index.size);
    const std::uint32_t member_count = reader.u32();
    if (member_count > reader.remaining() / 4) fail_invalid_input();
    const std::uint8_t* offsets = reader.bytes(std::size_t{member_count} * 4);
    const std::uint32_t symbol_count = reader.u32();
    if (symbol_count > reader.remaining() / 2) fail_invalid_input();
    const std::uint8_t* numbers = reader.bytes(std::size_t{symbol_count} * 2);
    NameList names(reader);
    symbols.reserve(symbol_count);
    for (std::size_t i = 0; i < symbol_count; ++i) {
        const std::uint16_t number = load_u16(numbers + i * 2);
        if (number == 0 || number > member_count) fail_invalid_input();
        const std::uint32_t offset = load_u32(offsets + (std::size_t{number} - 1) * 4);
        symbols.push_back({names.next(), locate.at(offset)});
    }
}

// The BSD "__.SYMDEF": the bytes of an array of (name offset, member header
// offset) pairs, the array, the bytes of the names, the names.
void read_bsd_index(const Span& index, const MemberLocator& locate,
                    std::vector<IndexedSymbol>& symbols) {
    if (index.size == 0) return;
    ByteReader reader(index.data, 0, index.size);
    const std::uint32_t pairs_size = reader.u32();
    if (pairs_size % 8 != 0) fail_invalid_input();
    const std::uint8_t* pairs = reader.bytes(pairs_size);
    const std::uint32_t names_size = reader.u32();
    const std::uint8_t* names = reader.bytes(names_size);
    symbols.reserve(pairs_size / 8);
    for (std::size_t i = 0; i < pairs_size / 8; ++i) {
        const std::uint32_t name_at = load_u32(pairs + i * 8);
        if (name_at >= names_size) fail_invalid_input();
        const void* zero = std::memchr(names + name_at, 0, names_size - name_at);
        if (zero == nullptr) fail_invalid_input();
        const auto length =
            static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - (names + name_at));
        symbols.push_back({as_text(names + name_at, length), locate.at(load_u32(pairs + i * 8 + 4))});
    }
}

// A name "/<offset>" into the long-name member: GNU ends each name there with
// "/\n", Microsoft with a zero byte.
std::string_view long_name(std::string_view names, std::string_view reference) {
    const std::uint64_t offset = decimal(reference);
    if (offset >= names.size()) fail_invalid_input();
    std::string_view name = names.substr(static_cast<std::size_t>(offset));
    name = name.substr(0, name.find_first_of(std::string_view("\n\0", 2)));
    if (name.ends_with('/')) name.remove_suffix(1);
    if (name.empty()) fail_invalid_input();
    return name;
}

bool is_bsd_index_name(std::string_view name) { return name.starts_with("__.SYMDEF"); }

}  // namespace

bool has_ar_signature(const std::uint8_t* data, std::size_t size) {
    return size >= kArSignatureSize && (std::memcmp(data, kSignature, kArSignatureSize) == 0 ||
                                        std::memcmp(data, kThinSignature, kArSignatureSize) == 0);
}

Archive read_ar_archive(const std::uint8_t* data, std::size_t size) {
    if (size < kArSignatureSize || std::memcmp(data, kSignature, kArSignatureSize) != 0)
        fail_invalid_input();
    Archive archive;
    IndexMembers index;
    std::string_view long_names;
    bool long_names_seen = false;
    ByteReader reader(data, kArSignatureSize, size);
    while (!reader.at_end()) {
        const std::size_t header_offset = reader.position();
        const std::uint8_t* header = reader.bytes(kHeaderSize);
        if (header[kEndAt] != '`' || header[kEndAt + 1] != '\n') fail_invalid_input();
        const std::uint64_t member_size = decimal(as_text(header + kSizeAt, kSizeWidth));
        if (member_size > reader.remaining()) fail_invalid_input();
        Span contents{reader.bytes(static_cast<std::size_t>(member_size)),
                      static_cast<std::size_t>(member_size)};
        // Members start at even offsets; the last one's padding may be missing.
        if (reader.position() % 2 != 0 && !reader.at_end()) reader.skip(1);

        const std::string_view field = as_text(header, kNameWidth);
        const std::string_view name_field = trimmed(field);
        std::string_view name;
        if (name_field == "/") {
            (index.first_seen ? index.second_linker : index.first_linker) = contents;
            index.first_seen = true;
            continue;
        }
        if (name_field == "/SYM64/") {
            index.sym64 = contents;
            continue;
        }
        if (name_field == "//") {
            long_names = as_text(contents.data, contents.size);
            long_names_seen = true;
            continue;
        }
        if (name_field.starts_with("/") && all_digits(name_field.substr(1))) {
            if (!long_names_seen) fail_invalid_input();
            name = long_name(long_names, name_field.substr(1));
        } else if (name_field.starts_with("/")) {
            continue;  // members of the librarian's own, as "/<ECSYMBOLS>/"
        } else if (name_field.starts_with("#1/") && all_digits(name_field.substr(3))) {
            // BSD: the name's length here, the name itself first in the contents.
            const std::uint64_t length = decimal(name_field.substr(3));
            if (length > contents.size) fail_invalid_input();
            name = as_text(contents.data, static_cast<std::size_t>(length));
            name = name.substr(0, name.find('\0'));
            contents.data += length;
            contents.size -= static_cast<std::size_t>(length);
        } else {
            name = name_field;
            if (name.ends_with('/')) name.remove_suffix(1);
        }
        if (is_bsd_index_name(name)) {
            index.bsd = contents;
            continue;
        }
        archive.members.push_back({std::string(name), contents.data, contents.size, header_offset});
    }

    const MemberLocator locate(archive.members);
    archive.has_index = true;
    if (index.second_linker.data != nullptr) read_second_linker(index.second_linker, locate, archive.symbols);
    else if (index.sym64.data != nullptr) read_offset_index(index.sym64, 8, locate, archive.symbols);
    else if (index.first_linker.data != nullptr) read_offset_index(index.first_linker, 4, locate, archive.symbols);
    else if (index.bsd.data != nullptr) read_bsd_index(index.bsd, locate, archive.symbols);
    else archive.has_index = false;
    return archive;
}

}  // namespace kavro::archive
