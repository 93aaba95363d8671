// Calls, jumps, pushes and loads through import pointers rewritten into direct
// references, with every changed byte reported at its offset in the output file.
#include <gtest/gtest.h>

#include "fixups/fixup_run.h"

namespace kavro::test {
namespace {

// The code bytes b0 b1 at data offsets 0x20 and 0x21 of a 0x30-byte data record
// (data start 8), and a fixup at 0x22: F1 group 1, T6 external 7. The FIXUPP
// record follows at 0x39, so its first subrecord lies at 0x3C.
struct RowCase {
    const char* what;
    std::uint8_t b0, b1;
    std::uint8_t new_b0, new_b1;
    Bytes output;
    std::string messages;
};

// The code bytes are numbered 0 and 1 and lie at 8 + 0x20 = 0x28 and the byte after it. E8 takes a
// distance relative to the next instruction, so bit 0x40 of the fixup's first byte is cleared to
// make it self-relative: E4 becomes A4.
const std::string kCallMessages =
    "KAVRO: New file offset 0x28: 0 Code byte change: FF -> 36.\n"
    "KAVRO: New file offset 0x29: 1 Code byte change: 15 -> E8.\n"
    "KAVRO: New file offset 0x3c: ^-> Fixup byte change: E4 -> A4.\n";
// Names the fixup's location, 8 + 0x22 = 0x2a, and not the opcode bytes before it.
const std::string kNotRewritten =
    "KAVRO: New file offset 0x2a: Import pointer reference not rewritten.\n";

class ImportRow : public testing::TestWithParam<RowCase> {};

TEST_P(ImportRow, RewritesTheInstruction) {
    const RowCase& c = GetParam();
    FixupRun h(record(0x9D, {0xE4, 0x22, 0x16, 0x01, 0x07}));
    h.set_external(7, kImportFlag);
    // 0xCC at 0x1F is a marker just before the instruction, compared below to show that nothing
    // ahead of the two code bytes is touched.
    const std::size_t data = h.write_data_record(data_block(0x30, {{0x1F, {0xCC, c.b0, c.b1}}}));
    ASSERT_EQ(h.cursor(), 0x39u);
    EXPECT_EQ(h.convert_next(), record(0x9D, c.output));
    EXPECT_EQ(h.output_at(data + 0x1F, 3), (Bytes{0xCC, c.new_b0, c.new_b1}));
    EXPECT_EQ(h.standard_error(), c.messages);
}

// The six-byte FF and 8B forms become five-byte ones, so 0x36, an SS prefix, fills the spare byte
// and the operand stays at 0x22. Call and jump operands are relative, so E4 becomes A4; push and
// load keep E4 and report no fixup byte. For 8B the register field picks the new opcode: 0x0D
// holds register 1, giving B9, and 0x3D holds 7, giving BF. A1 is already five bytes long, so one
// byte changes, and it is numbered 0 although it lies at 0x29.
INSTANTIATE_TEST_SUITE_P(ImportReference, ImportRow, testing::Values(
    RowCase{"call", 0xFF, 0x15, 0x36, 0xE8, {0xA4, 0x22, 0x56, 0x07}, kCallMessages},
    RowCase{"jump", 0xFF, 0x25, 0x36, 0xE9, {0xA4, 0x22, 0x56, 0x07},
            code_change(0x28, 0, 0xFF, 0x36) + code_change(0x29, 1, 0x25, 0xE9) +
                "KAVRO: New file offset 0x3c: ^-> Fixup byte change: E4 -> A4.\n"},
    RowCase{"push", 0xFF, 0x35, 0x36, 0x68, {0xE4, 0x22, 0x56, 0x07},
            code_change(0x28, 0, 0xFF, 0x36) + code_change(0x29, 1, 0x35, 0x68)},
    RowCase{"load ecx", 0x8B, 0x0D, 0x36, 0xB9, {0xE4, 0x22, 0x56, 0x07},
            code_change(0x28, 0, 0x8B, 0x36) + code_change(0x29, 1, 0x0D, 0xB9)},
    RowCase{"load edi", 0x8B, 0x3D, 0x36, 0xBF, {0xE4, 0x22, 0x56, 0x07},
            code_change(0x28, 0, 0x8B, 0x36) + code_change(0x29, 1, 0x3D, 0xBF)},
    RowCase{"load eax by modrm", 0x8B, 0x05, 0x36, 0xB8, {0xE4, 0x22, 0x56, 0x07},
            code_change(0x28, 0, 0x8B, 0x36) + code_change(0x29, 1, 0x05, 0xB8)},
    RowCase{"load through ebp matches nothing", 0x8B, 0x45, 0x8B, 0x45,
            {0xE4, 0x22, 0x16, 0x01, 0x07}, kNotRewritten},
    RowCase{"accumulator load touches one byte", 0x90, 0xA1, 0x90, 0xB8,
            {0xE4, 0x22, 0x56, 0x07}, code_change(0x29, 0, 0xA1, 0xB8)},
    RowCase{"FF with another second byte falls through to A1", 0xFF, 0xA1, 0xFF, 0xB8,
            {0xE4, 0x22, 0x56, 0x07}, code_change(0x29, 0, 0xA1, 0xB8)},
    RowCase{"unknown instruction", 0x00, 0x00, 0x00, 0x00,
            {0xE4, 0x22, 0x16, 0x01, 0x07}, kNotRewritten}),
    CaseName());

// A call through the import pointer, with the fixup varied.
struct FixupCase {
    const char* what;
    Bytes fixup;
    Bytes output;
    bool rewritten;
    // Whether the not-rewritten message is expected; looked at only when `rewritten` is false.
    bool warned;
};

class ImportFixup : public testing::TestWithParam<FixupCase> {};

TEST_P(ImportFixup, DecidesWhetherTheCallIsRewritten) {
    const FixupCase& c = GetParam();
    FixupRun h(record(0x9D, c.fixup));
    h.set_external(7, kImportFlag);
    // External 8 is entered without flags, so its case tests the flag and not a missing table
    // entry.
    h.set_external(8, 0);
    const std::size_t data = h.write_data_record(data_block(0x30, {{0x20, {0xFF, 0x15}}}));
    EXPECT_EQ(h.convert_next(), record(0x9D, c.output));
    const Bytes code = c.rewritten ? Bytes{0x36, 0xE8} : Bytes{0xFF, 0x15};
    EXPECT_EQ(h.output_at(data + 0x20, 2), code);
    EXPECT_EQ(h.standard_error(), c.rewritten ? kCallMessages : c.warned ? kNotRewritten : "");
}

// A rewritten fixup comes out as F5 with T6 whatever its frame was, and loses its frame datum. The
// F6 and self-relative fixups do name the import pointer, so leaving them alone is reported. An
// unflagged external or a segment is no import reference and passes silently; segment 7 shares its
// number with the import pointer, which shows that the target method counts too.
INSTANTIATE_TEST_SUITE_P(ImportReference, ImportFixup, testing::Values(
    FixupCase{"frame F0", {0xE4, 0x22, 0x06, 0x02, 0x07}, {0xA4, 0x22, 0x56, 0x07}, true, false},
    FixupCase{"frame F2 drops its datum", {0xE4, 0x22, 0x26, 0x07, 0x07}, {0xA4, 0x22, 0x56, 0x07}, true, false},
    FixupCase{"frame F4", {0xE4, 0x22, 0x46, 0x07}, {0xA4, 0x22, 0x56, 0x07}, true, false},
    FixupCase{"frame F5", {0xE4, 0x22, 0x56, 0x07}, {0xA4, 0x22, 0x56, 0x07}, true, false},
    FixupCase{"target T2 with a displacement", {0xE4, 0x22, 0x12, 0x01, 0x07, 0, 0, 0, 0},
              {0xA4, 0x22, 0x56, 0x07}, true, false},
    FixupCase{"frame F6 is left and reported", {0xE4, 0x22, 0x66, 0x07}, {0xE4, 0x22, 0x66, 0x07}, false, true},
    FixupCase{"self-relative is left and reported", {0xA4, 0x22, 0x16, 0x01, 0x07},
              {0xA4, 0x22, 0x16, 0x01, 0x07}, false, true},
    FixupCase{"external without the import flag", {0xE4, 0x22, 0x16, 0x01, 0x08},
              {0xE4, 0x22, 0x16, 0x01, 0x08}, false, false},
    FixupCase{"segment target", {0xE4, 0x22, 0x14, 0x01, 0x07}, {0xE4, 0x22, 0x14, 0x01, 0x07}, false, false}),
    CaseName());

TEST(ImportReference, NoDllimportLeavesEverythingSilent) {
    // The second fixup, at 0x2A, follows zero bytes, which would be reported as not rewritten if
    // rewriting were on.
    FixupRun h(record(0x9D, {0xE4, 0x22, 0x16, 0x01, 0x07, 0xE4, 0x2A, 0x16, 0x01, 0x07}), {"/D-"});
    h.set_external(7, kImportFlag);
    const std::size_t data = h.write_data_record(data_block(0x30, {{0x20, {0xFF, 0x15}}}));
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x22, 0x16, 0x01, 0x07, 0xE4, 0x2A, 0x16, 0x01, 0x07}));
    EXPECT_EQ(h.output_at(data + 0x20, 2), (Bytes{0xFF, 0x15}));
    EXPECT_EQ(h.standard_error(), "");
}

TEST(ImportReference, OpcodeBytesBeforeDataOffsetZeroLieInThePreviousRecord) {
    // First record: data ...FF 15 | second record: fixup at 0; then ...FF | 15 and
    // a fixup at 1. The previous record's bytes are reported at their own offsets.
    FixupRun h(cat({record(0x9D, {0xE4, 0x00, 0x16, 0x01, 0x07}),
                    record(0x9D, {0xE4, 0x01, 0x16, 0x01, 0x07})}));
    h.set_external(7, kImportFlag);
    // The fixup at data offset 0 of the next record needs the bytes at -2 and -1, which are the
    // last two of these eight.
    const std::size_t first = h.write_data_record(data_block(8, {{6, {0xFF, 0x15}}}));
    h.write_data_record(data_block(4), true);
    const std::size_t first_fixupp = h.cursor();
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xA4, 0x00, 0x56, 0x07}));
    EXPECT_EQ(h.output_at(first + 6, 2), (Bytes{0x36, 0xE8}));

    // Now the pair is split: FF is the last byte of this record and 15 the first byte of the next,
    // so the fixup at 1 reaches back by one byte only.
    const std::size_t third = h.write_data_record(data_block(8, {{7, {0xFF}}}), true);
    const std::size_t fourth = h.write_data_record(data_block(8, {{0, {0x15}}}), true);
    const std::size_t second_fixupp = h.cursor();
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xA4, 0x01, 0x56, 0x07}));
    EXPECT_EQ(h.output_at(third + 7, 1), (Bytes{0x36}));
    EXPECT_EQ(h.output_at(fourth, 1), (Bytes{0xE8}));

    // The split pair is adjacent in the segment but not in the output, where a checksum and eight
    // header bytes lie between the two. Each byte's file offset therefore has to come from the
    // record that holds it.
    EXPECT_EQ(h.standard_error(),
              code_change(first + 6, 0, 0xFF, 0x36) + code_change(first + 7, 1, 0x15, 0xE8) +
                  fixup_change(first_fixupp + 3, 0xE4, 0xA4) +
                  code_change(third + 7, 0, 0xFF, 0x36) + code_change(fourth, 1, 0x15, 0xE8) +
                  fixup_change(second_fixupp + 3, 0xE4, 0xA4));
}

TEST(ImportReference, UnreachableOpcodeBytesAreReported) {
    // A fixup at 1 with no previous record to reach into, and one at 0 whose
    // previous record has only one byte.
    FixupRun h(cat({record(0x9D, {0xE4, 0x01, 0x16, 0x01, 0x07}),
                    record(0x9D, {0xE4, 0x00, 0x16, 0x01, 0x07})}));
    h.set_external(7, kImportFlag);
    const std::size_t second = h.write_data_record(data_block(8, {{0, {0x15}}}));
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x01, 0x16, 0x01, 0x07}));
    // Written with a gap to the earlier data, so it is the only record within reach of the next
    // one. It supplies the byte at -1 but none at -2, and 0x15 without its FF does not identify a
    // call.
    h.write_data_record(data_block(1, {{0, {0x15}}}));
    const std::size_t fourth = h.write_data_record(data_block(8), true);
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x00, 0x16, 0x01, 0x07}));
    EXPECT_EQ(h.standard_error(), not_rewritten(second + 1) + not_rewritten(fourth));
}

TEST(ImportReference, AbsoluteImportPointerIsRewrittenThenStored) {
    FixupRun h(record(0x9D, {0xE4, 0x22, 0x16, 0x01, 0x07}));
    h.set_external(7, kImportFlag | kAbsoluteFlag, 0xDEADBEEF);
    const std::size_t data = h.write_data_record(data_block(0x30, {{0x20, {0xFF, 0x15}}}));
    // The order matters: the call is rewritten first, then the symbol's value is stored over the
    // operand and the subrecord removed. The fixup-byte message is still given although no
    // subrecord is left in the output.
    EXPECT_EQ(h.convert_next(), (Bytes{0x9D, 0x01, 0x00, 0x00}));
    EXPECT_EQ(h.output_at(data + 0x20, 2), (Bytes{0x36, 0xE8}));
    EXPECT_EQ(h.u32_at(data + 0x22), 0xDEADBEEFu);
    EXPECT_EQ(h.standard_error(), kCallMessages);
}

TEST(ImportReference, MessagesOfADroppedOrCopiedRecordStay) {
    // Under /F+ the record becomes a copy after the call was rewritten: the code
    // stays rewritten and the fixup-byte message names where the subrecord was.
    const Bytes input = record(0x9D, {0xE4, 0x22, 0x16, 0x01, 0x07, 0xC4, 0x00, 0x56, 0x07});
    FixupRun h(input, {"/F+"});
    h.set_external(7, kImportFlag);
    const std::size_t data = h.write_data_record(data_block(0x30, {{0x20, {0xFF, 0x15}}}));
    // The copy is taken from the input, so the subrecord's first byte is E4 here even though the
    // message reports a change to A4.
    EXPECT_EQ(h.convert_next(), input);
    EXPECT_EQ(h.output_at(data + 0x20, 2), (Bytes{0x36, 0xE8}));
    EXPECT_EQ(h.standard_error(), kCallMessages + "KAVRO: Non Offset32 fixups ignored.\n");
}

// With no data record there are no code bytes to look at, and the subrecord passes through
// silently. That differs from a data record whose opcode bytes are out of reach, which is
// reported.
TEST(ImportReference, FixupBeforeAnyDataRecordIsNeitherRewrittenNorReported) {
    FixupRun h(record(0x9D, {0xE4, 0x22, 0x16, 0x01, 0x07}));
    h.set_external(7, kImportFlag);
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x22, 0x16, 0x01, 0x07}));
    EXPECT_EQ(h.standard_error(), "");
}

}  // namespace
}  // namespace kavro::test
