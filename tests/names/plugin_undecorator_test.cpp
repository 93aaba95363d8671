/*
 * Takes an undecorator library from the option that names it to a call that goes wrong inside it.
 * Loading and option parsing are checked first; then a NameRun is built with /UU options and the
 * Rewritten text and number that come back from external or rewrite are compared. Two tests put
 * functions of this file in the place of a loaded library, to reach results and lengths at the
 * limits of the interface. The last test, run for a list of faults, compares the process's signal
 * handlers, mask and signal stack before and after the fault, because a guard that changes them
 * must put them back.
 */
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <pthread.h>
#include <sys/resource.h>
#endif

#include <csignal>
#include <cstring>

#include "names/name_run.h"
#include "names/plugin_loader.h"
#include "names/undecorator.h"
#include "bytes/failure.h"
#include "support/failure_of.h"

namespace kavro::test {
namespace {

const std::string kExamplePlugin = KAVRO_EXAMPLE_PLUGIN;
const std::string kCrashingPlugin = KAVRO_CRASHING_PLUGIN;

TEST(PluginLoading, ExportFoundInTheLibrary) {
    EXPECT_NE(load_plugin_undecorator(kExamplePlugin), nullptr);
}

TEST(PluginLoading, FailedLoadOrLookupGivesNothing) {
    // A path and a bare name both have to end in a null pointer and not in an exception, because
    // option parsing falls back on the built-in undecorator.
    EXPECT_EQ(load_plugin_undecorator("/nonexistent/libnosuch.so"), nullptr);
    EXPECT_EQ(load_plugin_undecorator("libnosuch-undecorator.so"), nullptr);
    // Loads through the library search, but exports no UndecorateName.
    EXPECT_EQ(load_plugin_undecorator("libm.so.6"), nullptr);
}

TEST(PluginOption, WhichUndecoratorTheRunUses) {
    struct Case {
        std::vector<std::string> tokens;
        bool plugin;
    };
    // A library that cannot be used is not an option error: parsing still succeeds. The last case
    // has two failed loads after a good one, and these must leave the loaded plug-in in place.
    const Case cases[] = {
        {{"/UU" + kExamplePlugin}, true},
        {{"/UUnosuch.dll"}, false},
        {{"/UU"}, false},
        {{"/UUlibm.so.6"}, false},
        {{"/UU" + kExamplePlugin, "/UUnosuch.dll", "/UUlibm.so.6"}, true},
    };
    for (const Case& c : cases) {
        Options options;
        EXPECT_EQ(parse_options(c.tokens, options), std::nullopt) << c.tokens.back();
        EXPECT_EQ(options.undecorating.plugin, c.plugin) << c.tokens.back();
        // Only the built-in function has an address known here; a plug-in's function is known by
        // the flag alone.
        if (!c.plugin) {
            EXPECT_EQ(options.undecorating.function, &builtin_undecorate_name) << c.tokens.back();
        }
    }
}

// The two libraries are told apart by their results: the crashing one copies a harmless name, so
// _name stays _name, and the example gives NAME. Both orders are tried, so a rule of first wins
// would fail.
TEST(PluginOption, LastLoadedLibraryWins) {
    NameRun run({"/UU" + kExamplePlugin, "/UU" + kCrashingPlugin});
    EXPECT_EQ(run.external("_name"), (Rewritten{"_name", 0})) << "the copying plug-in";
    NameRun other({"/UU" + kCrashingPlugin, "/UU" + kExamplePlugin});
    EXPECT_EQ(other.external("_name"), (Rewritten{"NAME", 0}));
}

TEST(PluginUndecorator, ReplacesTheBuiltInOneWithItsFlags) {
    NameRun run({"/UU" + kExamplePlugin});
    // The number in the result is the plug-in's flag: 1 for the __imp_ name, 0 for the plain one.
    EXPECT_EQ(run.external("__imp__MessageBoxA@16"), (Rewritten{"MESSAGEBOXA@16", 1}));
    EXPECT_EQ(run.external("_foo@4"), (Rewritten{"FOO@4", 0}));
    // The /U_* option has to reach the plug-in as an argument: with it _foo keeps its underscore
    // and becomes _FOO, without it the underscore would go.
    NameRun keep({"/UU" + kExamplePlugin, "/U_*"});
    EXPECT_EQ(keep.external("_foo"), (Rewritten{"_FOO", 0}));
}

TEST(PluginUndecorator, NotCalledForReplacedOrUndecoratedNames) {
    // The plug-in turns letters into capitals, so Mixed in mixed case and _foo in small letters
    // show that it was not called.
    NameRun run({"/UU" + kExamplePlugin, "/CE_foo=Mixed"});
    EXPECT_EQ(run.external("_foo"), (Rewritten{"Mixed", 0}));
    EXPECT_EQ(run.rewrite("_foo", run.options().lname_changes, Undecorate::No),
              (Rewritten{"_foo", 0}));
    EXPECT_EQ(run.rewrite("_bar", run.options().external_changes, undecorate_unless(true)),
              (Rewritten{"_bar", 0}));
}

// Stand-ins for plug-ins that test the bounds of the interface.
std::uint32_t KAVRO_UNDECORATOR_CALL returns_high_bits(const unsigned char* in, unsigned char* out,
                                                       std::uint32_t, std::uint32_t) {
    // A name starts with a byte that holds its length, so a name of n characters takes n + 1
    // bytes.
    std::memcpy(out, in, std::size_t{in[0]} + 1);
    // 0xFFFFFFFE has every bit set but bit 0, and 0x80000101 has bit 0 set among others. A test
    // for non-zero would give 1 for both, and passing the value on would give neither 0 nor 1.
    return in[0] == 1 ? 0xFFFFFFFEu : 0x80000101u;
}

std::uint32_t KAVRO_UNDECORATOR_CALL writes_longest_name(const unsigned char*, unsigned char* out,
                                                         std::uint32_t, std::uint32_t) {
    // 255 is the most a one-byte length can say, so this fills 256 bytes, whatever the length of
    // the input name.
    out[0] = 255;
    std::memset(out + 1, 'L', 255);
    return 0;
}

// Sets the flag together with the function, as a successful load does. It has to run before the
// first name is rewritten.
void use_plugin(NameRun& run, UndecorateNameFunction function) {
    run.options().undecorating.function = function;
    run.options().undecorating.plugin = true;
}

TEST(PluginUndecorator, OnlyBitZeroOfTheResultCounts) {
    NameRun run;
    use_plugin(run, returns_high_bits);
    EXPECT_EQ(run.external("a"), (Rewritten{"a", 0}));
    EXPECT_EQ(run.external("ab"), (Rewritten{"ab", 1}));
}

TEST(PluginUndecorator, LongerNameOf255CharactersHasRoomAnywhere) {
    NameRun run;
    use_plugin(run, writes_longest_name);
    OutputStream& out = run.state().output;
    // Fill the stream up to a few bytes short of its first allocation, so that
    // the plug-in's 256 bytes must come from growing it.
    const Bytes filler(65536 - 3 + run.state().input.size, 0x5A);
    out.bytes(filler.data(), filler.size());
    EXPECT_EQ(run.external("_x"), (Rewritten{std::string(255, 'L'), 0}));
    // The first and last filler bytes show that growing kept the old contents and that the name
    // was not written over them.
    EXPECT_EQ(out.byte_at(0), 0x5A);
    EXPECT_EQ(out.byte_at(filler.size() - 1), 0x5A);
}

#if !defined(_WIN32)
bool same_handler(const struct sigaction& a, const struct sigaction& b) {
    // The C library may add flags of its own once a handler has been set.
    constexpr int kFlags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESETHAND | SA_RESTART;
    return a.sa_handler == b.sa_handler && (a.sa_flags & kFlags) == (b.sa_flags & kFlags);
}
#endif

// The parameter is passed to the plug-in as a symbol name, and the plug-in picks its fault by it.
class CrashingPlugin : public testing::TestWithParam<const char*> {};

TEST_P(CrashingPlugin, FaultIsInvalidInputAndSignalStateIsRestored) {
#if defined(_WIN32)
    GTEST_SKIP() << "POSIX signals, their handlers and the signal stack; "
                    "WindowsPluginFaults.* check faults inside a plug-in DLL there";
#else
    const std::string fault = GetParam();
    if (fault == "stack") {
        // An unlimited stack would be eaten into the whole address space first.
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
        // A soft limit above 1 GiB is treated like no limit, since the recursion would have to use
        // up all of it before it faults.
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (rlim_t{1} << 30))
            GTEST_SKIP() << "stack size unlimited";
    }
    const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    constexpr int kSignals = sizeof signals / sizeof signals[0];
    struct sigaction before[kSignals];
    // With a null new action sigaction only reads the current one; the calls for the signal stack
    // and the mask below read in the same way.
    for (int i = 0; i < kSignals; ++i) sigaction(signals[i], nullptr, &before[i]);
    stack_t stack_before{};
    sigaltstack(nullptr, &stack_before);
    sigset_t mask_before;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask_before);

    NameRun run({"/UU" + kCrashingPlugin});
    EXPECT_EQ(failure_of([&] { run.external(fault); }), kInvalidInputMessage)
        << "the plug-in returned";

    sigset_t mask_after;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask_after);
    for (int i = 0; i < kSignals; ++i) {
        struct sigaction after{};
        sigaction(signals[i], nullptr, &after);
        EXPECT_TRUE(same_handler(after, before[i])) << "signal " << signals[i];
        // Left blocked, the next fault of that kind would end the process.
        EXPECT_EQ(sigismember(&mask_after, signals[i]), sigismember(&mask_before, signals[i]))
            << "signal " << signals[i];
    }
    stack_t stack_after{};
    sigaltstack(nullptr, &stack_after);
    // A signal stack that stayed registered after its memory was released would be used by the
    // next handler that asks for SA_ONSTACK.
    EXPECT_EQ(stack_after.ss_sp, stack_before.ss_sp);
    EXPECT_EQ(stack_after.ss_flags, stack_before.ss_flags);
    // The guard works again for the next call.
    NameRun again({"/UU" + kCrashingPlugin});
    EXPECT_EQ(again.external("_fine"), (Rewritten{"_fine", 0}));
    EXPECT_THROW(again.external(fault), Failure);
#endif
}

INSTANTIATE_TEST_SUITE_P(Faults, CrashingPlugin,
                         testing::Values("segv", "stack", "fpe", "ill", "bus", "abort"));

}  // namespace
}  // namespace kavro::test
