// FIXUPP records reduced to Offset32 FIXUP subrecords, with what the target linker
// does not take settled in the data.
#include <gtest/gtest.h>

#include "fixups/fixup_run.h"
#include "bytes/failure.h"

namespace kavro::test {
namespace {

constexpr std::uint8_t kImport = kImportFlag;
constexpr std::uint8_t kAbsolute = kAbsoluteFlag;

TEST(Fixupp, RecordOfEveryKindIsReducedAndSettledInTheData) {
    const Bytes mixed = record(0x9D, cat({
        {0x44, 0x01},                                            // frame thread 0: F1, group 1
        {0xE4, 0x22, 0x12, 0x01, 0x07, 0x00, 0x00, 0x00, 0x00},  // F1 group 1, T2 external 7, disp 0
        {0xE4, 0x30, 0x26, 0x05, 0x05},                          // F2 external 5, T6 external 5
        {0xE4, 0x40, 0x00, 0x02, 0x03, 0x10, 0x00, 0x00, 0x00},  // F0 segment 2, T0 segment 3, disp 0x10
        {0xE4, 0x50, 0x16, 0x01, 0x09},                          // F1 group 1, T6 external 9
        {0xE4, 0x60, 0x46, 0x05},                                // F4, T6 external 5
    }));
    // The frame thread that record defined is still in effect in the next one.
    const Bytes later = record(0x9D, {0xE4, 0x10, 0x86, 0x05});

    FixupRun h(cat({mixed, later}));
    h.set_external(7, kImport);
    h.set_external(9, kAbsolute, 0x1234);
    const std::size_t data = h.write_data_record(data_block(0x70, {
        {0x20, {0xFF, 0x15}}, {0x40, u32(0x11223344)}, {0x50, u32(0xAAAAAAAA)}}));
    // A type byte, two length bytes, a one-byte segment index and a four-byte offset come first,
    // so data starts at 1 + 2 + 1 + 4 = 8. The expected messages below contain literal file
    // offsets that depend on this.
    ASSERT_EQ(data, 8u);
    const std::size_t fixupp_at = h.cursor();
    // 8 header bytes, 0x70 data bytes and the checksum byte put the FIXUPP record at 0x79.
    ASSERT_EQ(fixupp_at, 0x79u);

    // Length 0x12 counts the four remaining subrecords and the checksum: 4 + 4 + 5 + 4 + 1 = 18.
    // The thread and the fixup to absolute external 9 are gone, and dropping the displacements
    // turns T2 into T6 and T0 into T4. In the F0 subrecord the target datum 3 has become 2, the
    // frame's segment.
    EXPECT_EQ(h.convert_next(), cat({{0x9D, 0x12, 0x00},
                                     {0xA4, 0x22, 0x56, 0x07},
                                     {0xE4, 0x30, 0x56, 0x05},
                                     {0xE4, 0x40, 0x04, 0x02, 0x02},
                                     {0xE4, 0x60, 0x56, 0x05},
                                     {0x00}}));
    EXPECT_EQ(h.output_at(data + 0x20, 2), (Bytes{0x36, 0xE8}));
    EXPECT_EQ(h.u32_at(data + 0x22), 0u);
    // The displacement is added to what the data already holds, 0x11223344 + 0x10, while the
    // absolute value on the next line replaces the old 0xAAAAAAAA.
    EXPECT_EQ(h.u32_at(data + 0x40), 0x11223354u);
    EXPECT_EQ(h.u32_at(data + 0x50), 0x1234u);
    // Offsets count from the start of the output: the call's bytes are at 8 + 0x20 = 0x28. The
    // changed subrecord is at 0x79 + 3 = 0x7c, directly after the record's header, because the
    // thread that preceded it in the input was not written.
    EXPECT_EQ(h.standard_error(),
              "KAVRO: Thread subrecord found and removed.\n"
              "KAVRO: New file offset 0x28: 0 Code byte change: FF -> 36.\n"
              "KAVRO: New file offset 0x29: 1 Code byte change: 15 -> E8.\n"
              "KAVRO: New file offset 0x7c: ^-> Fixup byte change: E4 -> A4.\n");

    // 0x86 has its top bit set, so the frame field is a thread number, here 0, and the output
    // spells out F1 group 1 in its place.
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x10, 0x16, 0x01, 0x05}));
}

// One Offset32 subrecord against a data block of 0x200 bytes whose bytes at the
// location hold `before`.
struct SubrecordCase {
    const char* what;
    Bytes input;
    Bytes output;
    // Data offset of the patched 32-bit value. It has to agree with the ten-bit offset in `input`,
    // whose top two bits are the low bits of the first byte: E5 10 means 0x110.
    std::uint32_t location;
    std::uint32_t before;
    std::uint32_t after;
};

class OffsetSubrecord : public testing::TestWithParam<SubrecordCase> {};

TEST_P(OffsetSubrecord, IsWrittenAndSettled) {
    const SubrecordCase& c = GetParam();
    FixupRun h(record(0x9D, c.input));
    // Fills placement entry 1 with segment 4 and base offset 0x100. Subrecords reach it through
    // pseudo segment index 0x4001, written C0 01, since the top bit of the first byte only marks a
    // two-byte index.
    h.place(1, 4, 0x100);
    h.set_external(5, 0);
    const std::size_t data = h.write_data_record(data_block(0x200, {{c.location, u32(c.before)}}));
    EXPECT_EQ(h.convert_next(), record(0x9D, c.output));
    EXPECT_EQ(h.u32_at(data + c.location), c.after);
    EXPECT_EQ(h.standard_error(), "");
}

// The data changes only by a displacement or by the base of a placed target, as in 8 + 0x100 =
// 0x108; a placed frame just gets its real segment index. Sums are kept to 32 bits, so 0xFFFFFFF0
// + 0x20 gives 0x10. The last case is the upper bound for a location: 0x1FC + 4 = 0x200, the size
// of the block.
INSTANTIATE_TEST_SUITE_P(Fixupp, OffsetSubrecord, testing::Values(
    SubrecordCase{"displacement added and dropped",
                  cat({{0xE4, 0x10, 0x12, 0x01, 0x03}, u32(8)}),
                  {0xE4, 0x10, 0x16, 0x01, 0x03}, 0x10, 0x100, 0x108},
    SubrecordCase{"displacement wraps modulo 2^32",
                  cat({{0xE4, 0x10, 0x12, 0x01, 0x03}, u32(0x20)}),
                  {0xE4, 0x10, 0x16, 0x01, 0x03}, 0x10, 0xFFFFFFF0, 0x10},
    SubrecordCase{"high bits of the data record offset",
                  {0xE5, 0x10, 0x16, 0x01, 0x03}, {0xE5, 0x10, 0x16, 0x01, 0x03}, 0x110, 7, 7},
    SubrecordCase{"F2 becomes F5 without its datum",
                  {0xE4, 0x10, 0x26, 0x05, 0x05}, {0xE4, 0x10, 0x56, 0x05}, 0x10, 7, 7},
    SubrecordCase{"F4 becomes F5",
                  {0xE4, 0x10, 0x46, 0x05}, {0xE4, 0x10, 0x56, 0x05}, 0x10, 7, 7},
    SubrecordCase{"F5 stays",
                  {0xE4, 0x10, 0x56, 0x05}, {0xE4, 0x10, 0x56, 0x05}, 0x10, 7, 7},
    SubrecordCase{"F0 with a T0 target takes the frame's segment as target",
                  {0xE4, 0x10, 0x04, 0x02, 0x03}, {0xE4, 0x10, 0x04, 0x02, 0x02}, 0x10, 7, 7},
    SubrecordCase{"F0 with a T2 target keeps both datums",
                  {0xE4, 0x10, 0x06, 0x02, 0x05}, {0xE4, 0x10, 0x06, 0x02, 0x05}, 0x10, 7, 7},
    SubrecordCase{"T0 placed communal: its segment, and its base offset in the data",
                  {0xE4, 0x10, 0x14, 0x01, 0xC0, 0x01}, {0xE4, 0x10, 0x14, 0x01, 0x04}, 0x10, 8, 0x108},
    SubrecordCase{"F0 placed communal: its segment, nothing added",
                  {0xE4, 0x10, 0x06, 0xC0, 0x01, 0x05}, {0xE4, 0x10, 0x06, 0x04, 0x05}, 0x10, 8, 8},
    SubrecordCase{"index 0x4000 is no pseudo segment index",
                  {0xE4, 0x10, 0x14, 0x01, 0xC0, 0x00}, {0xE4, 0x10, 0x14, 0x01, 0xC0, 0x00}, 0x10, 8, 8},
    SubrecordCase{"a group index 0x4001 is no placement",
                  {0xE4, 0x10, 0x16, 0xC0, 0x01, 0x05}, {0xE4, 0x10, 0x16, 0xC0, 0x01, 0x05}, 0x10, 8, 8},
    SubrecordCase{"a two-byte index below 128 is written in one byte",
                  {0xE4, 0x10, 0x16, 0x80, 0x01, 0x80, 0x05}, {0xE4, 0x10, 0x16, 0x01, 0x05}, 0x10, 8, 8},
    SubrecordCase{"location at the very end of the data",
                  {0xE5, 0xFC, 0x16, 0x01, 0x05}, {0xE5, 0xFC, 0x16, 0x01, 0x05}, 0x1FC, 8, 8}),
    CaseName());

// Subrecords that go out as they came, or with only their displacement moved into
// the data, are copied in runs; each run ends at one that changes otherwise, also
// near the end of the record, where fewer bytes follow than the longest subrecord
// takes.
TEST(Fixupp, RunsOfUnchangedSubrecordsMeetTheOnesThatChange) {
    FixupRun h(record(0x9D, cat({
        {0xE4, 0x00, 0x14, 0x01, 0x03},        // F1 group 1, T0 segment 3
        {0xE4, 0x28, 0x10, 0x01, 0x03}, u32(0x10),        // with a displacement
        {0xE4, 0x2C, 0x12, 0x01, 0x81, 0x00}, u32(0x20),  // external 256, wrapping
        {0xE4, 0x04, 0x56, 0x81, 0x00},        // F5, T6 external 256
        {0xE4, 0x08, 0x14, 0x80, 0x01, 0x03},  // a frame datum in two bytes
        {0xE4, 0x0C, 0x56, 0x05},              // F5, T6 external 5
        {0xE4, 0x10, 0x56, 0x80, 0x85},        // external 133, whose first byte is 0x80
        {0xE4, 0x14, 0x54, 0xC0, 0x01},        // F5, T4 placed communal 1
        {0xE4, 0x18, 0x56, 0x07},              // an import pointer
        {0xE4, 0x1C, 0x26, 0x05, 0x05},        // F2 external 5, T6 external 5
        {0xE4, 0x20, 0x14, 0x01, 0x03},
        {0xE4, 0x30, 0x52, 0x05}, u32(3),      // a displacement near the end
        {0xE4, 0x24, 0x56, 0x05},
    })));
    h.place(1, 4, 0x100);
    h.set_external(7, kImport);
    const std::size_t data =
        h.write_data_record(data_block(0x40, {{0x28, u32(5)}, {0x2C, u32(0xFFFFFFF0)}}));
    EXPECT_EQ(h.convert_next(), record(0x9D, cat({
        {0xE4, 0x00, 0x14, 0x01, 0x03},
        {0xE4, 0x28, 0x14, 0x01, 0x03},
        {0xE4, 0x2C, 0x16, 0x01, 0x81, 0x00},
        {0xE4, 0x04, 0x56, 0x81, 0x00},
        {0xE4, 0x08, 0x14, 0x01, 0x03},
        {0xE4, 0x0C, 0x56, 0x05},
        {0xE4, 0x10, 0x56, 0x80, 0x85},
        {0xE4, 0x14, 0x54, 0x04},
        {0xE4, 0x18, 0x56, 0x07},
        {0xE4, 0x1C, 0x56, 0x05},
        {0xE4, 0x20, 0x14, 0x01, 0x03},
        {0xE4, 0x30, 0x56, 0x05},
        {0xE4, 0x24, 0x56, 0x05},
    })));
    EXPECT_EQ(h.u32_at(data + 0x14), 0x100u);
    EXPECT_EQ(h.u32_at(data + 0x28), 0x15u);
    EXPECT_EQ(h.u32_at(data + 0x2C), 0x10u);
    EXPECT_EQ(h.u32_at(data + 0x30), 3u);
    EXPECT_EQ(h.standard_error(), not_rewritten(data + 0x18));
}

TEST(Fixupp, AbsoluteSymbolIsStoredAndItsSubrecordRemoved) {
    // Placement and displacement are added first, then the absolute value replaces all.
    FixupRun h(record(
        0x9D, cat({{0xE4, 0x10, 0x12, 0x01, 0x09}, u32(0x10), {0xE4, 0x20, 0x16, 0x01, 0x05}})));
    h.set_external(9, kAbsolute, 0x1234);
    const std::size_t data = h.write_data_record(data_block(0x30, {{0x10, u32(0x55555555)}}));
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x20, 0x16, 0x01, 0x05}));
    // Adding alone would have left 0x55555565 here; neither the old value nor the displacement
    // survives.
    EXPECT_EQ(h.u32_at(data + 0x10), 0x1234u);
}

TEST(Fixupp, EmptyResultsStillWriteAnEmptyRecord) {
    // Only threads (frame F1 group 1, target T0 segment 7, frame F5), only an
    // absolute fixup, and an input record of length 0.
    const Bytes only_threads = record(0x9D, {0x44, 0x01, 0x02, 0x07, 0x54});
    const Bytes only_absolute = record(0x9D, {0xE4, 0x00, 0x16, 0x01, 0x09});
    const Bytes no_contents = {0x9D, 0x00, 0x00};
    FixupRun h(cat({only_threads, only_absolute, no_contents}));
    h.set_external(9, kAbsolute, 1);
    h.write_data_record(data_block(8));
    // Length 1 counts just the checksum byte, so even the input record of length 0, which has no
    // checksum of its own, gets one.
    const Bytes empty = {0x9D, 0x01, 0x00, 0x00};
    EXPECT_EQ(h.convert_next(), empty);
    EXPECT_EQ(h.convert_next(), empty);
    EXPECT_EQ(h.convert_next(), empty);
    EXPECT_EQ(h.standard_error(),
              "KAVRO: Thread subrecord found and removed.\n"
              "KAVRO: Thread subrecord found and removed.\n"
              "KAVRO: Thread subrecord found and removed.\n");
}

TEST(Fixupp, NonOffset32FixupsAreRemovedOneByOne) {
    // Offset32, 16-bit offset (location 1), Offset32, 32-bit pointer (location 11)
    // naming undefined threads, Offset32: the Offset32 ones stay, one message.
    FixupRun h(record(0x9D, cat({{0xE4, 0x00, 0x12, 0x01, 0x05},
                                 u32(1),
                                 {0xC4, 0x08, 0x12, 0x01, 0x05},
                                 u32(2),
                                 {0xE4, 0x10, 0x12, 0x01, 0x05},
                                 u32(3),
                                 {0xEC, 0x18, 0x8C},
                                 {0xE4, 0x20, 0x56, 0x05}})));
    const std::size_t data = h.write_data_record(data_block(0x28));
    // Undefined threads end the run for an Offset32 fixup but not for one that is removed: the
    // record converts although 8C names frame thread 0 and target thread 0.
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x00, 0x16, 0x01, 0x05,
                                              0xE4, 0x10, 0x16, 0x01, 0x05,
                                              0xE4, 0x20, 0x56, 0x05}));
    EXPECT_EQ(h.u32_at(data + 0x00), 1u);
    // The displacement 2 of the removed 16-bit fixup is not added, so zero stays between the
    // settled 1 and 3.
    EXPECT_EQ(h.u32_at(data + 0x08), 0u);
    EXPECT_EQ(h.u32_at(data + 0x10), 3u);
    EXPECT_EQ(h.standard_error(), "KAVRO: Non Offset32 fixups removed.\n");
}

TEST(Fixupp, KeepNonOffset32CopiesTheRecordAndKeepsItsLaterThreads) {
    // Under /F+ the first non-Offset32 fixup makes the record a copy; what the
    // Offset32 fixup before it did to the data stays, and the thread after it takes
    // effect silently for the next record.
    const Bytes mixed = record(0x9D, cat({
        {0x44, 0x01},                            // frame thread 0: F1 group 1
        {0xE4, 0x00, 0x12, 0x01, 0x05}, u32(4),  // Offset32, displacement 4
        {0xC4, 0x08, 0x16, 0x01, 0x05},          // 16-bit offset
        {0x09, 0x06},                            // target thread 1: T2 external 6
        {0xE4, 0x10, 0x12, 0x01, 0x05}, u32(8),  // Offset32 after the copy point: not settled
    }), 0x5A);
    const Bytes later = record(0x9D, {0xE4, 0x18, 0x8D});  // frame thread 0, target thread 1
    FixupRun h(cat({mixed, later}), {"/F+"});
    const std::size_t data = h.write_data_record(data_block(0x20));
    EXPECT_EQ(h.convert_next(), mixed);
    EXPECT_EQ(h.u32_at(data + 0x00), 4u);
    EXPECT_EQ(h.u32_at(data + 0x10), 0u);
    // Frame thread 0 was reported before the copy point; target thread 1, after it, is kept
    // without a message, so only one thread line appears.
    EXPECT_EQ(h.standard_error(),
              "KAVRO: Thread subrecord found and removed.\n"
              "KAVRO: Non Offset32 fixups ignored.\n");
    // 0x8D names frame thread 0 and target thread 1, so this output needs one definition from each
    // side of the copy point.
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x18, 0x16, 0x01, 0x06}));
}

// The option alone changes nothing. It takes a non-Offset32 fixup to switch to copying, so here
// the displacement is still dropped and T2 becomes T6.
TEST(Fixupp, KeepNonOffset32ConvertsRecordsWithoutThem) {
    FixupRun h(record(0x9D, cat({{0xE4, 0x00, 0x12, 0x01, 0x05}, u32(4)})), {"/F+"});
    h.write_data_record(data_block(8));
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x00, 0x16, 0x01, 0x05}));
    EXPECT_EQ(h.standard_error(), "");
}

TEST(Fixupp, FixupAfterIteratedDataIsReportedForEverySubrecord) {
    FixupRun h(record(0x9D, {0xE4, 0x00, 0x16, 0x01, 0x05, 0xE4, 0x04, 0x16, 0x01, 0x09}));
    h.set_external(9, kAbsolute, 0x42);
    const std::size_t data = h.write_data_record(data_block(8), false, 0xA3);
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x00, 0x16, 0x01, 0x05}));
    // A fixup after iterated data is still settled: the absolute value is stored at offset 4 and
    // its subrecord removed, yet it gets its own message like the one that stays.
    EXPECT_EQ(h.u32_at(data + 4), 0x42u);
    const std::string lidaxx =
        "KAVRO: Fixup for LIDAXX found. Next KAVRO versions may support conversion.\n";
    EXPECT_EQ(h.standard_error(), lidaxx + lidaxx);
}

// A T6 target that is neither placed nor absolute leaves no value to change, so no data record is
// needed. The InvalidFixupp cases with `with_data` false are the counterparts that do have to
// change data.
TEST(Fixupp, FixupBeforeAnyDataRecordIsWrittenWhenItChangesNoData) {
    FixupRun h(record(0x9D, {0xE4, 0x00, 0x16, 0x01, 0x05}));
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x00, 0x16, 0x01, 0x05}));
}

struct InvalidCase {
    const char* what;
    Bytes contents;
    bool with_data = true;
};

class InvalidFixupp : public testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidFixupp, EndsTheRun) {
    const InvalidCase& c = GetParam();
    FixupRun h(record(0x9D, c.contents));
    // External 9 and placement entry 1 are filled for every case, so the cases without a data
    // record fail for want of data and not for want of a table entry.
    h.set_external(9, kAbsolute, 1);
    h.place(1, 4, 0x100);
    if (c.with_data) h.write_data_record(data_block(0x20));
    EXPECT_THROW(h.convert_next(), Failure);
}

// The block has 0x20 bytes, and 0x1D + 4 = 0x21 is the first location that does not fit. A
// displacement of 0 still requires a data record. Placement entry 2 (C0 02) is never filled. Where
// the contents stop short, the checksum byte must not be taken for the missing datum, and a 16-bit
// fixup that would be removed is held to the same rule.
INSTANTIATE_TEST_SUITE_P(Fixupp, InvalidFixupp, testing::Values(
    InvalidCase{"location one byte past the data", {0xE4, 0x1D, 0x16, 0x01, 0x05}},
    InvalidCase{"location far past the data", {0xE7, 0xFF, 0x16, 0x01, 0x05}},
    InvalidCase{"displacement without a data record",
                cat({{0xE4, 0x00, 0x12, 0x01, 0x05}, u32(0)}), false},
    InvalidCase{"placed communal without a data record",
                {0xE4, 0x00, 0x14, 0x01, 0xC0, 0x01}, false},
    InvalidCase{"absolute symbol without a data record", {0xE4, 0x00, 0x16, 0x01, 0x09}, false},
    InvalidCase{"external index beyond the table", {0xE4, 0x00, 0x16, 0x01, 0xA0, 0x00}},
    InvalidCase{"unfilled placement entry as target", {0xE4, 0x00, 0x14, 0x01, 0xC0, 0x02}},
    InvalidCase{"unfilled placement entry as F0 frame", {0xE4, 0x00, 0x06, 0xC0, 0x02, 0x05}},
    InvalidCase{"displacement past the checksum", {0xE4, 0x00, 0x12, 0x01, 0x05, 0x00}},
    InvalidCase{"target datum past the checksum", {0xE4, 0x00, 0x16, 0x01}},
    InvalidCase{"thread index past the checksum", {0x44}},
    InvalidCase{"removed non-Offset32 fixup past the checksum", {0xC4, 0x00, 0x12, 0x01}}),
    CaseName());

// Under /F+ the rest of a record after its first non-Offset32 fixup is stepped over
// unconverted, but still within the record.
TEST(Fixupp, KeepNonOffset32StillEndsTheRunAtASubrecordPastTheChecksum) {
    // The three remainders lack a target datum, part of a displacement and a thread's index. The
    // 16-bit fixup put in front of them makes each lie after the copy point.
    for (const Bytes& rest : {Bytes{0xE4, 0x00, 0x16, 0x01}, Bytes{0xE4, 0x10, 0x12, 0x01, 0x05, 0x00},
                              Bytes{0x44}}) {
        FixupRun h(record(0x9D, cat({{0xC4, 0x08, 0x16, 0x01, 0x05}, rest})), {"/F+"});
        h.write_data_record(data_block(0x20));
        EXPECT_THROW(h.convert_next(), Failure);
    }
}

}  // namespace
}  // namespace kavro::test
