#pragma once
// The field forms that CodeView type and symbol records share: numeric leaves
// (a number, or a leaf kind and the number after it) and zero-terminated names.
#include <cstdint>
#include <string>
#include <string_view>

#include "bytes/byte_reader.h"

namespace kavro::debuginfo::codeview {

struct Numeric {
    std::uint64_t bits = 0;  // two's complement
    bool negative = false;
};

// A numeric leaf of integer kind; a real, a string or a 128-bit number beyond 64
// bits is invalid input where a size, an offset or a value is due.
Numeric numeric_value(ByteReader& reader);
// A numeric leaf that counts bytes: never negative.
std::uint64_t size_value(ByteReader& reader);
// A zero-terminated name; its terminator must lie inside the record.
std::string record_name(ByteReader& reader);
// Producers name anonymous types "<unnamed-tag>", "<anonymous-tag>" and the like,
// inside their enclosing type's name ("outer::<unnamed-tag>").
bool anonymous_name(std::string_view name);

}  // namespace kavro::debuginfo::codeview
