/*
 * Encodes OMF fields, records and modules as bytes, and splits modules back into records. The
 * field functions return Bytes that cat joins into contents; record adds type, length and
 * checksum; the module functions put a THEADR and a MODEND around the result. In the other
 * direction everything rests on records_of. Malformed bytes mark the test as failed without
 * stopping it, so the readers still return what they have.
 */
#include "support/omf_builder.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "bytes/failure.h"

namespace kavro::test {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts)
        for (std::uint8_t byte : part) out.push_back(byte);
    return out;
}

// Low byte first, as OMF stores its numbers: 0x1234 becomes 34 12.
Bytes u16(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

Bytes u32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The long form puts the high byte first, unlike u16, with its top bit set as the mark: 0x0123
// becomes 81 23. That leaves 15 bits for the value, so 0x7FFF is the largest index.
Bytes index(std::uint16_t value) {
    if (value <= 0x7F) return {static_cast<std::uint8_t>(value)};
    return {static_cast<std::uint8_t>(0x80 | (value >> 8)), static_cast<std::uint8_t>(value)};
}

// The count is a single byte, so the text may have at most 255 characters.
Bytes name(std::string_view text) {
    Bytes out;
    out.push_back(static_cast<std::uint8_t>(text.size()));
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
    return out;
}

Bytes record(std::uint8_t type, const Bytes& contents) { return record(type, contents, 0); }

Bytes record(std::uint8_t type, const Bytes& contents, std::uint8_t checksum) {
    // The length counts the contents and the checksum but not the three bytes of type and length:
    // 3 bytes of contents give length 4 and a record of 7 bytes. It has 16 bits, so contents end
    // at 65534 bytes.
    const auto length = static_cast<std::uint16_t>(contents.size() + 1);
    Bytes out;
    out.reserve(contents.size() + 4);
    out.push_back(type);
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    for (std::uint8_t byte : contents) out.push_back(byte);
    out.push_back(checksum);
    return out;
}

std::vector<Rec> records_of(const Bytes& module) {
    std::vector<Rec> out;
    std::size_t at = 0;
    while (at < module.size()) {
        if (module.size() - at < 3) {
            ADD_FAILURE() << "truncated record header at " << at;
            break;
        }
        const std::size_t length = module[at + 1] | (module[at + 2] << 8);
        // Comparing with what is left after the header cannot wrap, since the check above ensures
        // at least three bytes.
        if (module.size() - at - 3 < length) {
            ADD_FAILURE() << "record at " << at << " runs past the end";
            break;
        }
        Rec rec;
        rec.type = module[at];
        // The last byte counted by the length is the checksum. With length 4 at position 0, the
        // contents are bytes 3 to 5, the checksum is byte 6 and the next record starts at 7. A
        // length of 0 leaves both at their defaults.
        if (length > 0) {
            rec.contents.assign(module.begin() + static_cast<long>(at + 3),
                                module.begin() + static_cast<long>(at + 2 + length));
            rec.checksum = module[at + 2 + length];
        }
        out.push_back(rec);
        at += 3 + length;
    }
    return out;
}

// GoogleTest finds this function by its name and argument type. The buffer just fits the longest
// text, a blank and two digits with the terminating zero.
void PrintTo(const Rec& rec, std::ostream* os) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", rec.type);
    *os << "Rec{type " << hex << ", contents";
    if (rec.contents.empty()) *os << " none";
    for (std::uint8_t byte : rec.contents) {
        std::snprintf(hex, sizeof hex, " %02X", byte);
        *os << hex;
    }
    std::snprintf(hex, sizeof hex, "%02X", rec.checksum);
    *os << ", checksum " << hex << "}";
}

Rec rec(const Bytes& single_record) {
    const std::vector<Rec> records = records_of(single_record);
    if (records.size() != 1) {
        // The test fails here, and the empty Rec lets the caller's comparison go on.
        ADD_FAILURE() << "not a single record: " << testing::PrintToString(single_record);
        return {};
    }
    return records[0];
}

std::vector<Rec> recs(std::initializer_list<Bytes> records) {
    std::vector<Rec> out;
    for (const Bytes& r : records) out.push_back(rec(r));
    return out;
}

ConversionOutcome convert(const Bytes& module, const std::vector<std::string>& options) {
    return convert_in_memory(module, options);
}

testing::AssertionResult is_invalid_input_failure(const ConversionOutcome& outcome) {
    // sizeof counts the terminating zero of the message, hence the subtraction.
    const int status = static_cast<int>(sizeof kInvalidInputMessage - 1);
    if (outcome.standard_error == kInvalidInputMessage && outcome.status == status &&
        outcome.output.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "status " << outcome.status << ", " << outcome.output.size()
           << " output bytes, standard error " << testing::PrintToString(outcome.standard_error);
}

Bytes module(std::initializer_list<Bytes> records) {
    Bytes out = record(0x80, name("t.c"));
    for (const Bytes& r : records)
        for (std::uint8_t byte : r) out.push_back(byte);
    for (std::uint8_t byte : record(0x8A, Bytes{0x00})) out.push_back(byte);
    return out;
}

Bytes large_code_module(const Bytes& before_modend) {
    constexpr std::uint32_t kRecords = 4096;
    constexpr std::uint32_t kData = 1024;
    // The LNAMES indexes count from 1: "" is 1, "_TEXT" 2 and "CODE" 3, so the SEGDEF names
    // segment _TEXT, class CODE and an empty overlay. Its length must match the data written
    // below, 4096 * 1024 bytes.
    Bytes big = cat({record(0x80, name("t.c")),
                     record(0x96, cat({name(""), name("_TEXT"), name("CODE")})),
                     record(0x99, cat({byte(0xA9), u32(kRecords * kData), index(2), index(3),
                                       index(1)}))});
    Bytes data(kData);
    for (std::uint32_t i = 0; i < kRecords; ++i) {
        // Each record's pattern starts one higher than the last, so neighbouring records differ
        // and a lost or swapped one shows; the patterns repeat after 256 records.
        for (std::uint32_t k = 0; k < kData; ++k) data[k] = static_cast<std::uint8_t>(i + k);
        const Bytes ledata = record(0xA1, cat({index(1), u32(i * kData), data}));
        big.insert(big.end(), ledata.begin(), ledata.end());
    }
    const Bytes tail = cat({before_modend, record(0x8A, Bytes{0x00})});
    big.insert(big.end(), tail.begin(), tail.end());
    return big;
}

// The name takes 4 bytes with its count and the record adds 4 more, which gives 8. The name must
// stay the same as in module().
std::size_t first_record_start() { return record(0x80, name("t.c")).size(); }

std::vector<Rec> body_of(const Bytes& module) {
    const std::vector<Rec> all = records_of(module);
    // Only the number of records is checked, not their types; a module of just two records has an
    // empty body.
    if (all.size() < 2) {
        ADD_FAILURE() << "no THEADR and MODEND around " << all.size() << " records";
        return {};
    }
    return {all.begin() + 1, all.end() - 1};
}

}  // namespace kavro::test
