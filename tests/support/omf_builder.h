#pragma once
// Builds OMF records from their fields, so that test cases read as tables of
// records in and records out.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "front/conversion.h"

namespace kavro::test {

using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts);
inline Bytes byte(std::uint8_t value) { return Bytes{value}; }
Bytes u16(std::uint16_t value);
Bytes u32(std::uint32_t value);
Bytes index(std::uint16_t value);  // 1 byte up to 127, else 2
Bytes name(std::string_view text);  // counted name

// A record with its length computed and checksum 0 (or the given checksum).
Bytes record(std::uint8_t type, const Bytes& contents);
Bytes record(std::uint8_t type, const Bytes& contents, std::uint8_t checksum);

struct Rec {
    std::uint8_t type = 0;
    Bytes contents;
    std::uint8_t checksum = 0;
    bool operator==(const Rec&) const = default;
};
// Shown by a failed comparison as its type, its contents in hex and its checksum.
void PrintTo(const Rec& rec, std::ostream* os);

// Splits a module into its records; a malformed tail fails the current test.
std::vector<Rec> records_of(const Bytes& module);
// The one record that `single_record` holds.
Rec rec(const Bytes& single_record);
std::vector<Rec> recs(std::initializer_list<Bytes> records);

ConversionOutcome convert(const Bytes& module, const std::vector<std::string>& options = {});
// Whether a conversion ended with the invalid-input failure: its message alone on
// standard error, the message's length as the status, and no output.
testing::AssertionResult is_invalid_input_failure(const ConversionOutcome& outcome);

// A minimal module: THEADR, the given records, MODEND.
Bytes module(std::initializer_list<Bytes> records);
// A module of 4 MiB of code in 1 KiB LEDATA records, whose output is large enough
// to be written while it converts; `before_modend` goes between the last LEDATA
// and MODEND (records to convert late, or bytes that make the module invalid).
// Its first and last records: THEADR, LNAMES, SEGDEF (segment 1) ... MODEND.
Bytes large_code_module(const Bytes& before_modend = {});
// Output offset of the first record after the THEADR that module() writes.
std::size_t first_record_start();
// The records of a module between THEADR and MODEND; a module without both
// fails the current test.
std::vector<Rec> body_of(const Bytes& module);
inline std::vector<Rec> body_of(const ConversionOutcome& outcome) {
    return body_of(outcome.output);
}

}  // namespace kavro::test
