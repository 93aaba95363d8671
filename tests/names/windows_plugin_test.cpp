// Plug-in undecorators on Windows: a fault inside the plug-in, which Windows
// raises as an exception rather than a signal, ends the run with the
// invalid-input failure, and the guard works again for the next call.
#if defined(_WIN32)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "names/guarded_call.h"
#include "names/name_run.h"
#include "names/plugin_loader.h"
#include "bytes/failure.h"
#include "support/failure_of.h"

namespace kavro::test {
namespace {

unsigned char* volatile invalid_address = nullptr;
volatile std::uint32_t zero = 0;
volatile std::uint32_t never = 0xFFFFFFFFu;

std::uint32_t KAVRO_UNDECORATOR_CALL copy_name(const unsigned char* input_name,
                                               unsigned char* output_name, std::uint32_t keep_leading,
                                               std::uint32_t keep_end) {
    for (unsigned i = 0; i <= input_name[0]; ++i) output_name[i] = input_name[i];
    return keep_leading * 2 + keep_end;
}

std::uint32_t KAVRO_UNDECORATOR_CALL write_invalid_address(const unsigned char*, unsigned char*,
                                                           std::uint32_t, std::uint32_t) {
    *invalid_address = 1;
    return 0;
}

std::uint32_t KAVRO_UNDECORATOR_CALL divide_by_zero(const unsigned char* input_name, unsigned char*,
                                                    std::uint32_t, std::uint32_t) {
    return input_name[0] / zero;
}

std::uint32_t recurse(std::uint32_t depth) {
    volatile unsigned char frame[512];
    frame[depth % sizeof frame] = static_cast<unsigned char>(depth);
    if (depth == never) return 0;
    return recurse(depth + 1) + frame[depth % sizeof frame];
}

std::uint32_t KAVRO_UNDECORATOR_CALL overflow_stack(const unsigned char*, unsigned char*,
                                                    std::uint32_t, std::uint32_t) {
    return recurse(0);
}

void expect_invalid_input(UndecorateNameFunction function) {
    const unsigned char input[] = {3, 'a', 'b', 'c'};
    unsigned char output[256] = {};
    EXPECT_EQ(failure_of([&] { call_plugin_guarded(function, input, output, 0, 0); }),
              kInvalidInputMessage)
        << "the fault was not reported";
}

TEST(WindowsGuardedCall, PassesArgumentsAndResultThrough) {
    const unsigned char input[] = {3, 'a', 'b', 'c'};
    unsigned char output[256] = {};
    EXPECT_EQ(call_plugin_guarded(copy_name, input, output, 1, 0), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(output), 4), "\3abc");
    EXPECT_EQ(call_plugin_guarded(copy_name, input, output, 0, 1), 1u);
}

TEST(WindowsGuardedCall, FaultsEndInTheInvalidInputFailure) {
    expect_invalid_input(write_invalid_address);
    expect_invalid_input(divide_by_zero);
    // Too little stack is left at the fault to unwind anything on it.
    expect_invalid_input(overflow_stack);
}

TEST(WindowsGuardedCall, WorksAgainAfterAFault) {
    // Each call sets up its own guard: a fault leaves nothing behind that would
    // swallow or misroute the next one.
    for (int round = 0; round < 3; ++round) {
        expect_invalid_input(round == 1 ? overflow_stack : write_invalid_address);
        const unsigned char input[] = {1, 'z'};
        unsigned char output[256] = {};
        EXPECT_EQ(call_plugin_guarded(copy_name, input, output, 0, 0), 0u);
        EXPECT_EQ(output[1], 'z');
    }
}

// The faults that the crashing plug-in DLL raises on Windows the same way with
// every compiler: a write through a null pointer and a stack overflow; and its
// call of abort(). (Its exit(0) is run through kavro.exe only: in process, one
// that got past the guard would end the tests with a status of success.)
class WindowsPluginFaults : public testing::TestWithParam<const char*> {};

TEST_P(WindowsPluginFaults, FaultInTheDllIsInvalidInput) {
    const std::string fault = GetParam();
    NameRun run({"/UU" KAVRO_CRASHING_PLUGIN});
    ASSERT_TRUE(run.options().undecorating.plugin);
    EXPECT_EQ(failure_of([&] { run.external(fault); }), kInvalidInputMessage)
        << "the plug-in returned";
    NameRun again({"/UU" KAVRO_CRASHING_PLUGIN});
    EXPECT_EQ(again.external("_fine"), (Rewritten{"_fine", 0}));
    EXPECT_THROW(again.external(fault), Failure);
}

INSTANTIATE_TEST_SUITE_P(Faults, WindowsPluginFaults, testing::Values("segv", "stack", "abort"));

TEST(WindowsPluginLoader, SystemDllWithoutTheExportGivesNothing) {
    EXPECT_EQ(load_plugin_undecorator("kernel32.dll"), nullptr);
}

}  // namespace
}  // namespace kavro::test
#endif
