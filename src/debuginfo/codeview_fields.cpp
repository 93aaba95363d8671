#include "debuginfo/codeview_fields.h"

#include <cstring>

#include "bytes/failure.h"
#include "debuginfo/codeview_format.h"

namespace kavro::debuginfo::codeview {

namespace {

Numeric signed_number(std::int64_t value) {
    return {static_cast<std::uint64_t>(value), value < 0};
}

}  // namespace

Numeric numeric_value(ByteReader& reader) {
    const std::uint16_t leaf = reader.u16();
    if (leaf < kNumeric) return {leaf, false};
    switch (leaf) {
        case kNumericChar: return signed_number(static_cast<std::int8_t>(reader.u8()));
        case kNumericShort: return signed_number(static_cast<std::int16_t>(reader.u16()));
        case kNumericUShort: return {reader.u16(), false};
        case kNumericLong: return signed_number(static_cast<std::int32_t>(reader.u32()));
        case kNumericULong: return {reader.u32(), false};
        case kNumericQuad: return signed_number(static_cast<std::int64_t>(reader.u64()));
        case kNumericUQuad: return {reader.u64(), false};
        case kNumericOct:
        case kNumericUOct: {
            const std::uint64_t low = reader.u64();
            const std::uint64_t high = reader.u64();
            const bool negative = leaf == kNumericOct && static_cast<std::int64_t>(low) < 0;
            if (high != (negative ? ~std::uint64_t{0} : 0)) fail_invalid_input();
            return {low, negative};
        }
        default: fail_invalid_input();
    }
}

std::uint64_t size_value(ByteReader& reader) {
    const Numeric number = numeric_value(reader);
    if (number.negative) fail_invalid_input();
    return number.bits;
}

std::string record_name(ByteReader& reader) {
    const std::uint8_t* start = reader.base() + reader.position();
    const void* zero = std::memchr(start, 0, reader.remaining());
    if (zero == nullptr) fail_invalid_input();
    const std::size_t length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - start);
    reader.skip(length + 1);
    return std::string(reinterpret_cast<const char*>(start), length);
}

bool anonymous_name(std::string_view name) {
    const std::size_t scope = name.rfind("::");
    const std::string_view last = scope == std::string_view::npos ? name : name.substr(scope + 2);
    return last.empty() || last.front() == '<';
}

}  // namespace kavro::debuginfo::codeview
