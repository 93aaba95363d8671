// Plug-in undecorators on Windows: loading a DLL by name, and faults inside the
// plug-in ending the run with the invalid-input failure.
#if defined(_WIN32)
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "names/guarded_call.h"
#include "names/plugin_loader.h"
#include "omf/failure.h"

namespace kavro {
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
    try {
        call_plugin_guarded(function, input, output, 0, 0);
        ADD_FAILURE() << "the fault was not reported";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message, kInvalidInputMessage);
    }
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
        expect_invalid_input(write_invalid_address);
        const unsigned char input[] = {1, 'z'};
        unsigned char output[256] = {};
        EXPECT_EQ(call_plugin_guarded(copy_name, input, output, 0, 0), 0u);
        EXPECT_EQ(output[1], 'z');
    }
}

TEST(WindowsPluginLoader, FindsUndecorateNameInALibrary) {
    const UndecorateNameFunction function = load_plugin_undecorator(KAVRO_TEST_PLUGIN);
    ASSERT_NE(function, nullptr);
    const unsigned char input[] = {2, 'a', 'b'};
    unsigned char output[256] = {};
    EXPECT_EQ(call_plugin_guarded(function, input, output, 0, 0), 0x0101u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(output), 4), "\3xab");
}

TEST(WindowsPluginLoader, AFaultInsideTheLibraryIsCaught) {
    const UndecorateNameFunction function = load_plugin_undecorator(KAVRO_TEST_PLUGIN);
    ASSERT_NE(function, nullptr);
    const unsigned char input[] = {5, 'f', 'a', 'u', 'l', 't'};
    unsigned char output[256] = {};
    EXPECT_THROW(call_plugin_guarded(function, input, output, 0, 0), Failure);
}

TEST(WindowsPluginLoader, GivesNothingWithoutLibraryOrExport) {
    EXPECT_EQ(load_plugin_undecorator(""), nullptr);
    EXPECT_EQ(load_plugin_undecorator("kavro-no-such-library.dll"), nullptr);
    EXPECT_EQ(load_plugin_undecorator("kernel32.dll"), nullptr);  // loads, has no such export
}

}  // namespace
}  // namespace kavro
#endif
