// Which code bytes an import-pointer fixup at data offset 0 or 1 may rewrite: the
// bytes before the location lie in the data record before the last one only when
// that is an LEDATA of the same segment or placed communal whose data runs on into
// the last one's. Every other record in between, or a gap, makes them unreachable.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data/data_records.h"
#include "support/omf_builder.h"

namespace kavro::test {
namespace {

// Segments 1 and 2 of 0x100 bytes; external 1 the import pointer __imp__f@4;
// external 2 a communal of 0x20 bytes placed in segment 1 at 0x100.
Bytes head() {
    return cat({record(0x96, cat({name(""), name("_TEXT"), name("CODE"), name("_DATA"),
                                  name("DATA"), name("_f")})),
                record(0x99, cat({{0x69}, u32(0x100), {0x02, 0x03, 0x01}})),
                record(0x99, cat({{0x69}, u32(0x100), {0x04, 0x05, 0x01}})),
                record(0x8C, cat({name("__imp__f@4"), index(0)})),
                record(0xB0, cat({name("_c"), index(0), {0x01, 0x20}}))});
}

// A segment-relative Offset32 fixup at `data_offset`, frame F5, target the import pointer.
Bytes import_fixup(std::uint8_t data_offset) {
    return record(0x9D, {0xE4, data_offset, 0x56, 0x01});
}

// COMDAT data in segment 1 (a 32-bit code COMDAT named _f), written at 0x100.
Bytes comdat_data(const Bytes& data) {
    return record(0xC3, cat({{0x00, 0x03, 0x00}, u32(0), index(0), index(6), data}));
}

Bytes zeros(std::size_t n) { return Bytes(n, 0); }
// `n` bytes ending in a CALL through the pointer (FF 15), or in its first byte.
Bytes ends_in_call(std::size_t n) { return cat({zeros(n - 2), {0xFF, 0x15}}); }
Bytes ends_in_ff(std::size_t n) { return cat({zeros(n - 1), {0xFF}}); }
Bytes starts_with_15(std::size_t n) { return cat({{0x15}, zeros(n - 1)}); }

enum class Reach { Rewritten, NotRewritten, InvalidInput };

struct Sequence {
    const char* what;
    std::vector<Bytes> data;  // the records before the FIXUPP
    std::uint8_t data_offset;
    Reach reach;
};

const Sequence kSequences[] = {
    {"LEDATA continued by LEDATA", {ledata32(1, 0, ends_in_call(8)), ledata32(1, 8, zeros(8))},
     0, Reach::Rewritten},
    {"16-bit LEDATA continued", {ledata16(1, 0, ends_in_call(8)), ledata16(1, 8, zeros(8))}, 0,
     Reach::Rewritten},
    {"a PUBDEF and the first record's own FIXUPP in between",
     {ledata32(1, 0, ends_in_call(8)), record(0x91, cat({index(0), index(1), name("_g"), u32(0),
                                                         index(0)})),
      record(0x9D, {}), ledata32(1, 8, zeros(8))},
     0, Reach::Rewritten},
    {"LEDATA after a gap", {ledata32(1, 0, ends_in_call(8)), ledata32(1, 0x10, zeros(8))}, 0,
     Reach::NotRewritten},
    {"LEDATA of another segment", {ledata32(1, 0, ends_in_call(8)), ledata32(2, 8, zeros(8))}, 0,
     Reach::NotRewritten},
    {"LIDATA continuing two LEDATA",
     {ledata32(1, 0, ends_in_call(8)), ledata32(1, 8, ends_in_call(8)),
      lidata32(1, 16, leaf32(2, zeros(4)))},
     0, Reach::NotRewritten},
    {"LEDATA continuing an LIDATA",
     {lidata32(1, 0, leaf32(1, ends_in_call(8))), ledata32(1, 8, zeros(8))}, 0,
     Reach::NotRewritten},
    {"COMDAT data between two LEDATA",
     {ledata32(1, 0, ends_in_call(8)), comdat_data(zeros(4)), ledata32(1, 8, zeros(8))}, 0,
     Reach::NotRewritten},
    {"COMDAT data right after the segment's data",
     {ledata32(1, 0xF8, ends_in_call(8)), comdat_data(zeros(8))}, 0, Reach::NotRewritten},
    {"placed communal continued", {ledata32(pseudo(2), 0, ends_in_call(8)),
                                   ledata32(pseudo(2), 8, zeros(8))},
     0, Reach::Rewritten},
    {"placed communal right after the segment's data",
     {ledata32(1, 0xF8, ends_in_call(8)), ledata32(pseudo(2), 0, zeros(8))}, 0,
     Reach::NotRewritten},
    {"data written in place, with a fixup kept for it",
     {ledata32(1, 0, cat({zeros(6), {0xFF, 0x15}, zeros(8)})), ledata32(1, 8, zeros(8))}, 0,
     Reach::InvalidInput},
    {"LEDATA continuing data written in place",
     {ledata32(1, 0, zeros(16)), ledata32(1, 8, ends_in_call(8)), ledata32(1, 16, zeros(8))}, 0,
     Reach::Rewritten},
    {"LEDATA at the running size after data written in place elsewhere",
     {ledata32(1, 0, zeros(16)), ledata32(1, 16, ends_in_call(8)), ledata32(1, 0, ends_in_call(8)),
      ledata32(1, 24, zeros(8))},
     0, Reach::NotRewritten},
    {"previous record of one byte", {ledata32(1, 0, {0x15}), ledata32(1, 1, zeros(8))}, 0,
     Reach::NotRewritten},
    {"opcode split across two LEDATA",
     {ledata32(1, 0, ends_in_ff(8)), ledata32(1, 8, starts_with_15(8))}, 1, Reach::Rewritten},
    {"one-byte previous record at offset 1",
     {ledata32(1, 0, {0xFF}), ledata32(1, 1, starts_with_15(8))}, 1, Reach::Rewritten},
    {"LIDATA continuing, offset 1",
     {ledata32(1, 0, ends_in_ff(8)), lidata32(1, 8, leaf32(0x15, zeros(4)))}, 1,
     Reach::NotRewritten},
    {"gap, offset 1", {ledata32(1, 0, ends_in_ff(8)), ledata32(1, 0x10, starts_with_15(8))}, 1,
     Reach::NotRewritten},
    {"COMDAT data, offset 1",
     {ledata32(1, 0xF8, ends_in_ff(8)), comdat_data(starts_with_15(8))}, 1,
     Reach::NotRewritten},
};

Bytes module_of(const Sequence& s) {
    Bytes body = head();
    for (const Bytes& r : s.data) body = cat({body, r});
    return module({body, import_fixup(s.data_offset)});
}

TEST(ImportReach, OnlyTheRecordBeforeThatRunsOnIntoTheLastOneIsReached) {
    for (const Sequence& s : kSequences) {
        SCOPED_TRACE(s.what);
        const Bytes input = module_of(s);
        const ConversionOutcome converted = convert(input);
        if (s.reach == Reach::InvalidInput) {
            EXPECT_NE(converted.status, 0);
            EXPECT_TRUE(converted.output.empty());
            continue;
        }
        // Without import-reference rewriting nothing changes: the baseline.
        const ConversionOutcome plain = convert(input, {"/D-"});
        ASSERT_EQ(converted.status, 0) << converted.standard_error;
        ASSERT_EQ(plain.status, 0) << plain.standard_error;
        ASSERT_EQ(converted.output.size(), plain.output.size());
        std::vector<std::size_t> changed;
        for (std::size_t i = 0; i < plain.output.size(); ++i)
            if (plain.output[i] != converted.output[i]) changed.push_back(i);

        const bool reported = converted.standard_error.find(
                                  "Import pointer reference not rewritten") != std::string::npos;
        if (s.reach == Reach::NotRewritten) {
            EXPECT_TRUE(changed.empty());
            EXPECT_TRUE(reported) << converted.standard_error;
            continue;
        }
        // The call's two bytes and the fixup's M bit, nothing else.
        ASSERT_EQ(changed.size(), 3u);
        EXPECT_EQ(plain.output[changed[0]], 0xFF);
        EXPECT_EQ(converted.output[changed[0]], 0x36);
        EXPECT_EQ(plain.output[changed[1]], 0x15);
        EXPECT_EQ(converted.output[changed[1]], 0xE8);
        EXPECT_EQ(converted.output[changed[2]], 0xA4);
        EXPECT_FALSE(reported);
    }
}

// Changed bytes of a conversion against the same conversion under /D-, as (old, new).
std::vector<std::pair<std::uint8_t, std::uint8_t>> changed_bytes(const Bytes& input,
                                                                 std::string& standard_error) {
    const ConversionOutcome converted = convert(input);
    const ConversionOutcome plain = convert(input, {"/D-"});
    EXPECT_EQ(converted.status, 0) << converted.standard_error;
    EXPECT_EQ(converted.output.size(), plain.output.size());
    std::vector<std::pair<std::uint8_t, std::uint8_t>> changed;
    for (std::size_t i = 0; i < plain.output.size() && i < converted.output.size(); ++i)
        if (plain.output[i] != converted.output[i])
            changed.emplace_back(plain.output[i], converted.output[i]);
    standard_error = converted.standard_error;
    return changed;
}

struct StartOfSegment {
    const char* what;
    std::vector<Bytes> data;
    std::uint8_t data_offset;
    bool rewritten;  // MOV EAX, [moffs32] becomes MOV EAX, imm32 (A1 -> B8), nothing else
};

// A load through the pointer at the very start of a segment needs only the byte
// before its operand; the two-byte instructions need both and stay as they are.
const StartOfSegment kStartOfSegment[] = {
    {"A1 at offset 0", {ledata32(1, 0, {0xA1, 0, 0, 0, 0, 0xC3})}, 1, true},
    {"A1 at offset 0 after another segment's data",
     {ledata32(2, 0, ends_in_call(8)), ledata32(1, 0, {0xA1, 0, 0, 0, 0, 0xC3})}, 1, true},
    {"A1 at offset 1", {ledata32(1, 0, {0x90, 0xA1, 0, 0, 0, 0, 0xC3})}, 2, true},
    {"A1 at offset 1 after another segment's data",
     {ledata32(2, 0, ends_in_ff(8)), ledata32(1, 0, {0x90, 0xA1, 0, 0, 0, 0, 0xC3})}, 2, true},
    {"A1 at offset 2", {ledata32(1, 0, {0x90, 0x90, 0xA1, 0, 0, 0, 0, 0xC3})}, 3, true},
    {"A1 at offset 2 after another segment's data",
     {ledata32(2, 0, ends_in_ff(8)), ledata32(1, 0, {0x90, 0x90, 0xA1, 0, 0, 0, 0, 0xC3})}, 3,
     true},
    {"A1 ending a one-byte record continued",
     {ledata32(1, 0, {0xA1}), ledata32(1, 1, zeros(8))}, 0, true},
    {"A1 ending a record of another segment", {ledata32(2, 0, {0xA1}), ledata32(1, 0, zeros(8))},
     0, false},
    {"FF 15 cut at offset 0", {ledata32(1, 0, cat({{0x15}, zeros(7)}))}, 1, false},
    {"operand at offset 0", {ledata32(1, 0, zeros(8))}, 0, false},
    {"FF 15 cut after a one-byte record", {ledata32(1, 0, {0x15}), ledata32(1, 1, zeros(8))}, 0,
     false},
};

TEST(ImportReach, AtTheStartOfASegmentTheByteBeforeTheOperandAloneServesTheLoad) {
    for (const StartOfSegment& s : kStartOfSegment) {
        SCOPED_TRACE(s.what);
        std::string standard_error;
        const auto changed =
            changed_bytes(module_of(Sequence{s.what, s.data, s.data_offset, Reach::Rewritten}),
                          standard_error);
        const bool reported =
            standard_error.find("Import pointer reference not rewritten") != std::string::npos;
        if (s.rewritten) {
            ASSERT_EQ(changed.size(), 1u) << standard_error;
            EXPECT_EQ(changed[0], std::make_pair(std::uint8_t{0xA1}, std::uint8_t{0xB8}));
            EXPECT_NE(standard_error.find(": 0 Code byte change: A1 -> B8."), std::string::npos);
        } else {
            EXPECT_TRUE(changed.empty());
        }
        EXPECT_EQ(reported, !s.rewritten) << standard_error;
    }
}

}  // namespace
}  // namespace kavro::test
