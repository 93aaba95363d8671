// THREAD subrecords: removed from the output, their definitions kept for the rest
// of the module and substituted into every FIXUP subrecord that names a thread.
#include <gtest/gtest.h>

#include "fixups/fixup_run.h"
#include "bytes/failure.h"

namespace kavro::test {
namespace {

TEST(FixupThreads, DefinedInOneRecordAndUsedInALaterOne) {
    // Frame thread 0 = F1 group 1, target thread 0 = T2 external 7 (an import
    // pointer): the later call through it is rewritten like any other.
    const Bytes definitions = record(0x9D, {0x44, 0x01, 0x08, 0x07});
    const Bytes use = record(0x9D, {0xE4, 0x22, 0x8C});
    FixupRun h(cat({definitions, use}));
    h.set_external(7, kImportFlag);
    h.write_data_record(data_block(0x30));
    EXPECT_EQ(h.convert_next(), (Bytes{0x9D, 0x01, 0x00, 0x00}));
    const std::size_t data = h.write_data_record(data_block(0x30, {{0x20, {0xFF, 0x15}}}));
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xA4, 0x22, 0x56, 0x07}));
    EXPECT_EQ(h.output_at(data + 0x20, 2), (Bytes{0x36, 0xE8}));
}

TEST(FixupThreads, RedefinitionTakesEffectFromThereOn) {
    // Target thread 1 is T2 external 5, then T0 segment 3; the fixups name it with
    // an explicit F1 frame and P = 1.
    const Bytes first = record(0x9D, {0x09, 0x05, 0xE4, 0x00, 0x1D, 0x01});
    const Bytes second = record(0x9D, {0xE4, 0x04, 0x1D, 0x01, 0x01, 0x03, 0xE4, 0x08, 0x1D, 0x01});
    FixupRun h(cat({first, second}));
    h.write_data_record(data_block(0x10));
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x00, 0x16, 0x01, 0x05}));
    EXPECT_EQ(h.convert_next(), record(0x9D, {0xE4, 0x04, 0x16, 0x01, 0x05,
                                              0xE4, 0x08, 0x14, 0x01, 0x03}));
}

// Thread definitions, then one FIXUP subrecord naming them, in one record.
struct ThreadCase {
    const char* what;
    Bytes threads;
    Bytes fixup;
    Bytes output;
    std::uint32_t added;  // to the value at data offset 0
};

class ThreadUse : public testing::TestWithParam<ThreadCase> {};

TEST_P(ThreadUse, IsConvertedAsIfWrittenInTheSubrecord) {
    const ThreadCase& c = GetParam();
    FixupRun h(record(0x9D, cat({c.threads, c.fixup})));
    h.place(1, 4, 0x100);
    const std::size_t data = h.write_data_record(data_block(8, {{0, u32(0x1000)}}));
    EXPECT_EQ(h.convert_next(), record(0x9D, c.output));
    EXPECT_EQ(h.u32_at(data), 0x1000 + c.added);
}

INSTANTIATE_TEST_SUITE_P(FixupThreads, ThreadUse, testing::Values(
    ThreadCase{"frame thread F1", {0x44, 0x01}, {0xE4, 0x00, 0x86, 0x05},
               {0xE4, 0x00, 0x16, 0x01, 0x05}, 0},
    ThreadCase{"frame thread F4 becomes F5", {0x52}, {0xE4, 0x00, 0xA6, 0x05},
               {0xE4, 0x00, 0x56, 0x05}, 0},
    ThreadCase{"frame thread F2 becomes F5 without its datum", {0x48, 0x05},
               {0xE4, 0x00, 0x86, 0x05}, {0xE4, 0x00, 0x56, 0x05}, 0},
    ThreadCase{"frame thread F0 with a placed communal", {0x40, 0xC0, 0x01},
               {0xE4, 0x00, 0x86, 0x05}, {0xE4, 0x00, 0x06, 0x04, 0x05}, 0},
    ThreadCase{"target thread T0 with a placed communal", {0x00, 0xC0, 0x01},
               {0xE4, 0x00, 0x1C, 0x01}, {0xE4, 0x00, 0x14, 0x01, 0x04}, 0x100},
    ThreadCase{"target thread takes the subrecord's displacement", {0x08, 0x05},
               cat({{0xE4, 0x00, 0x18, 0x01}, u32(8)}), {0xE4, 0x00, 0x16, 0x01, 0x05}, 8},
    ThreadCase{"F0 and T0 threads: the frame's segment is the target", {0x40, 0x02, 0x00, 0x03},
               {0xE4, 0x00, 0x8C}, {0xE4, 0x00, 0x04, 0x02, 0x02}, 0}),
    CaseName());

TEST(FixupThreads, UndefinedOrDatumlessThreadsAreInvalid) {
    const Bytes cases[] = {
        {0xE4, 0x00, 0x86, 0x05},              // frame thread 0 never defined
        {0x44, 0x01, 0xE4, 0x00, 0x96, 0x05},  // frame thread 1 never defined
        {0xE4, 0x00, 0x1F, 0x01},              // target thread 3 never defined
        {0x10, 0xE4, 0x00, 0x1C, 0x01},        // target thread 0 defined with method 4
    };
    for (const Bytes& contents : cases) {
        FixupRun h(record(0x9D, contents));
        h.write_data_record(data_block(8));
        EXPECT_THROW(h.convert_next(), Failure);
    }
}

}  // namespace
}  // namespace kavro::test
