/*
 * Decodes one short-form import member: the signature decides between "not this form" and a parse
 * in which any fault raises the invalid-input failure. The header gives the size of the string
 * area and the rule by which the export name is derived. The names in the result are views into
 * the member's bytes.
 */
#include "archive/short_import.h"

#include "bytes/byte_reader.h"
#include "bytes/failure.h"

namespace kavro::archive {

namespace {

constexpr std::size_t kHeaderSize = 20;

// The view leaves out the closing zero, but the reader has moved past it, so the next call starts
// at the next string.
std::string_view zero_ended(ByteReader& reader) {
    const std::uint8_t* start = reader.base() + reader.position();
    std::size_t length = 0;
    while (reader.u8() != 0) ++length;
    return {reinterpret_cast<const char*>(start), length};
}

std::string_view without_prefix(std::string_view symbol) {
    if (!symbol.empty() && (symbol[0] == '?' || symbol[0] == '@' || symbol[0] == '_'))
        symbol.remove_prefix(1);
    return symbol;
}

}  // namespace

std::optional<Import> read_short_import(const std::uint8_t* data, std::size_t size) {
    // The signature: 0 and 0xFFFF, as every anonymous object header opens, then
    // version 0, which only the short import form has.
    if (size < 4 || load_u16(data) != 0 || load_u16(data + 2) != 0xFFFF) return std::nullopt;
    if (size >= 6 && load_u16(data + 4) != 0) return std::nullopt;
    // With only 4 or 5 bytes, the start at 6 lies past the end and the constructor raises the
    // failure.
    ByteReader header(data, 6, size);
    Import import;
    import.machine = header.u16();
    header.skip(4);  // time stamp
    const std::uint32_t strings_size = header.u32();
    import.ordinal = header.u16();
    const std::uint16_t kinds = header.u16();
    // The reads above have reached byte 20, so size is at least kHeaderSize and the subtraction
    // cannot wrap.
    if (strings_size > size - kHeaderSize) fail_invalid_input();

    // Bits 0 and 1 hold the type and bits 2 to 4 the name type: 0x000C gives code and undecorate.
    const unsigned type = kinds & 3u;
    const unsigned name_type = (kinds >> 2) & 7u;
    if (type > static_cast<unsigned>(ImportType::constant) ||
        name_type > static_cast<unsigned>(ImportNameType::exportas))
        fail_invalid_input();
    import.type = static_cast<ImportType>(type);

    ByteReader strings(data, kHeaderSize, kHeaderSize + strings_size);
    import.symbol = zero_ended(strings);
    import.dll = zero_ended(strings);
    if (import.symbol.empty() || import.dll.empty()) fail_invalid_input();
    switch (static_cast<ImportNameType>(name_type)) {
        case ImportNameType::ordinal: import.by_ordinal = true; break;
        case ImportNameType::name: import.export_name = import.symbol; break;
        case ImportNameType::noprefix: import.export_name = without_prefix(import.symbol); break;
        case ImportNameType::undecorate: {
            // "_MessageBoxA@16" becomes "MessageBoxA"; without an @, find gives npos and substr
            // keeps the whole name.
            const std::string_view bare = without_prefix(import.symbol);
            import.export_name = bare.substr(0, bare.find('@'));
            break;
        }
        case ImportNameType::exportas: import.export_name = zero_ended(strings); break;
    }
    return import;
}

}  // namespace kavro::archive
