// A module assembled by NASM from tests/fixtures/imports.asm, converted whole:
// its calls, jumps, pushes and loads through import pointers come out as direct
// references, and what cannot be rewritten is reported.
#include <gtest/gtest.h>

#include "fixups/fixup_run.h"
#include "support/files.h"

namespace kavro::test {
namespace {

struct Placed {
    Rec rec;
    std::size_t offset;  // of its type byte in the module
};

std::vector<Placed> placed_records(const Bytes& module, std::uint8_t type) {
    std::vector<Placed> out;
    std::size_t offset = 0;
    for (const Rec& rec : records_of(module)) {
        if (rec.type == type) out.push_back({rec, offset});
        offset += 3 + module[offset + 1] + (module[offset + 2] << 8);
    }
    return out;
}

TEST(ImportsFixture, ReferencesThroughImportPointersBecomeDirect) {
    const Bytes input = read_fixture("imports.obj");
    ASSERT_FALSE(input.empty());
    const std::vector<Placed> input_data = placed_records(input, 0xA0);
    ASSERT_EQ(input_data.size(), 3u);

    const ConversionOutcome outcome = convert(input);
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    // The import pointers are externals of the functions themselves now.
    const std::vector<Placed> externals = placed_records(outcome.output, 0x8C);
    ASSERT_EQ(externals.size(), 1u);
    EXPECT_EQ(externals[0].rec.contents,
              cat({name("MessageBoxA"), {0}, name("ExitProcess"), {0}, name("GetLastError"), {0},
                   name("Sleep"), {0}, name("lstrlenA"), {0}}));

    const std::vector<Placed> data = placed_records(outcome.output, 0xA1);
    const std::vector<Placed> fixups = placed_records(outcome.output, 0x9D);
    ASSERT_EQ(data.size(), 3u);
    ASSERT_EQ(fixups.size(), 3u);

    // First code record, segment 1 at offset 0: every instruction but the load
    // through EBX is rewritten, and the FF of the call that runs on into the next
    // record as well.
    Bytes code = Bytes(input_data[0].rec.contents.begin() + 3, input_data[0].rec.contents.end());
    ASSERT_EQ(code.size(), 0x3FAu);
    for (const auto& [at, bytes] : std::initializer_list<std::pair<std::size_t, Bytes>>{
             {0x00, {0x36, 0xE8}}, {0x06, {0x36, 0x68}}, {0x0C, {0x36, 0xB9}},
             {0x12, {0x36, 0xBF}}, {0x18, {0xB8}}, {0x3F9, {0x36}}})
        for (std::size_t i = 0; i < bytes.size(); ++i) code[at + i] = bytes[i];
    EXPECT_EQ(code[0x1D], 0x8B);
    EXPECT_EQ(data[0].rec.contents, cat({{0x01}, u32(0), code}));
    EXPECT_EQ(fixups[0].rec.contents, (Bytes{0xA4, 0x02, 0x56, 0x01,     // call: self-relative, F5
                                             0xE4, 0x08, 0x56, 0x03,     // push
                                             0xE4, 0x0E, 0x56, 0x04,     // mov ecx
                                             0xE4, 0x14, 0x56, 0x05,     // mov edi, F1 FLAT before
                                             0xE4, 0x19, 0x56, 0x03,     // mov eax
                                             0xE4, 0x1F, 0x06, 0x02, 0x04}));  // through EBX: as read

    // Second code record: the rest of the call, then the jump.
    EXPECT_EQ(data[1].rec.contents,
              cat({{0x01}, u32(0x3FA), {0xE8}, u32(0), {0x36, 0xE9}, u32(0)}));
    EXPECT_EQ(fixups[1].rec.contents, (Bytes{0xA4, 0x01, 0x56, 0x01, 0xA4, 0x07, 0x56, 0x02}));

    // The data segment's pointer to the import pointer is no code and stays.
    EXPECT_EQ(data[2].rec.contents, cat({{0x02}, u32(0), u32(0)}));
    EXPECT_EQ(fixups[2].rec.contents, (Bytes{0xE4, 0x00, 0x06, 0x02, 0x01}));

    const std::size_t code1 = data[0].offset + 8;
    const std::size_t code2 = data[1].offset + 8;
    const std::size_t data3 = data[2].offset + 8;
    EXPECT_EQ(outcome.standard_error,
              code_change(code1 + 0x00, 0, 0xFF, 0x36) +
                  code_change(code1 + 0x01, 1, 0x15, 0xE8) +
                  fixup_change(fixups[0].offset + 3, 0xE4, 0xA4) +
                  code_change(code1 + 0x06, 0, 0xFF, 0x36) +
                  code_change(code1 + 0x07, 1, 0x35, 0x68) +
                  code_change(code1 + 0x0C, 0, 0x8B, 0x36) +
                  code_change(code1 + 0x0D, 1, 0x0D, 0xB9) +
                  code_change(code1 + 0x12, 0, 0x8B, 0x36) +
                  code_change(code1 + 0x13, 1, 0x3D, 0xBF) +
                  code_change(code1 + 0x18, 0, 0xA1, 0xB8) +
                  not_rewritten(code1 + 0x1F) +
                  code_change(code1 + 0x3F9, 0, 0xFF, 0x36) +
                  code_change(code2, 1, 0x15, 0xE8) +
                  fixup_change(fixups[1].offset + 3, 0xE4, 0xA4) +
                  code_change(code2 + 5, 0, 0xFF, 0x36) +
                  code_change(code2 + 6, 1, 0x25, 0xE9) +
                  fixup_change(fixups[1].offset + 7, 0xE4, 0xA4) +
                  not_rewritten(data3));
}

TEST(ImportsFixture, NoDllimportLeavesTheCodeAsItIs) {
    const Bytes input = read_fixture("imports.obj");
    const ConversionOutcome outcome = convert(input, {"/D-"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    const std::vector<Placed> input_data = placed_records(input, 0xA0);
    const std::vector<Placed> data = placed_records(outcome.output, 0xA1);
    ASSERT_EQ(data.size(), input_data.size());
    for (std::size_t i = 0; i < data.size(); ++i)
        EXPECT_EQ(Bytes(data[i].rec.contents.begin() + 5, data[i].rec.contents.end()),
                  Bytes(input_data[i].rec.contents.begin() + 3, input_data[i].rec.contents.end()));
    EXPECT_EQ(outcome.standard_error, "");
}

}  // namespace
}  // namespace kavro::test
