// Sets of modules as today's compilers write them, compiled at test time, with
// the runtime libraries where Debian installs them: each set converts in one run,
// and its unit is one Pascal compiler takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "front/set_conversion.h"
#include "support/files.h"
#include "support/free_pascal.h"
#include "support/programs.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;



// One source file to compile. The stem of file names the object, so "table.c" gives "table.o". The
// sources of one set need different stems, because all of them are built in one folder and an
// archive is made from the objects lying there.
struct Source {
    std::string file;
    std::string compiler;  // "gcc", "g++", "clang", "clang++"
    std::string text;
};

// The producers: MinGW's cross compilers, and clang for the same target.
std::vector<std::string> command_of(const std::string& compiler) {
    // The first element is the program looked up on PATH, and the rest are arguments that must
    // come before those compile() adds. The GNU cross compilers carry their target in the program
    // name, so they need none.
    if (compiler == "gcc") return {"i686-w64-mingw32-gcc"};
    if (compiler == "g++") return {"i686-w64-mingw32-g++"};
    // Clang picks its target by option, so the name passes through: "clang++" gives {"clang++",
    // "--target=i686-w64-windows-gnu"}. Without the option it would build for the host. Any other
    // name also lands here and is then looked up as it stands.
    return {compiler, "--target=i686-w64-windows-gnu"};
}

// Each test works in one folder: compile() writes sources and objects there, and archive() reads
// the objects back from it by name, so compile() has to come first. A missing tool gives an empty
// result, which the tests turn into a skip; a tool that runs and fails is a test failure.
class CompiledSets : public ::testing::Test {
protected:
    void SetUp() override { folder_ = fresh_folder("sets"); }
    void TearDown() override { fs::remove_all(folder_); }

    // The object of each source, compiled with -O2; empty when a tool is missing.
    std::vector<InMemoryFile> compile(const std::vector<Source>& sources,
                                      const std::vector<std::string>& flags = {}) {
        std::vector<InMemoryFile> objects;
        for (const Source& source : sources) {
            std::vector<std::string> command = command_of(source.compiler);
            const std::optional<std::string> program = find_on_path(command[0]);
            if (!program) {
                // Noted before the return so the skip message can name the tool. Objects already
                // built are dropped, so an empty list means "cannot run here" and never a partial
                // set.
                missing_ = command[0];
                return {};
            }
            write_text_file(folder_ / source.file, source.text);
            // A bare name, because the compiler runs with folder_ as its working directory. The
            // same name later identifies the module in messages and outputs.
            const std::string object = fs::path(source.file).stem().string() + ".o";
            std::vector<std::string> arguments(command.begin() + 1, command.end());
            for (const char* a : {"-O2", "-c"}) arguments.emplace_back(a);
            // The test's own flags follow -O2, so one that conflicts with the optimisation level's
            // defaults, such as -fno-inline, wins.
            arguments.insert(arguments.end(), flags.begin(), flags.end());
            arguments.insert(arguments.end(), {source.file, "-o", object});
            const BinaryRun run = run_program(*program, arguments, folder_.string());
            // An ASSERT_ macro cannot be used in a function that returns a value, so a failed
            // compile marks the test as failed and the loop goes on.
            EXPECT_EQ(run.status, 0) << source.file << ": " << run.standard_error;
            objects.push_back(InMemoryFile{object, read_file(folder_ / object)});
        }
        return objects;
    }

    // An archive of the objects, made by the librarian of the tests' PATH.
    std::optional<InMemoryFile> archive(const std::string& name, const std::vector<InMemoryFile>& objects) {
        const std::optional<std::string> ar = find_on_path("i686-w64-mingw32-ar");
        if (!ar) {
            missing_ = "i686-w64-mingw32-ar";
            return std::nullopt;
        }
        // "r" puts the members in, "c" creates the archive without a warning, and "s" writes the
        // symbol index.
        std::vector<std::string> arguments{"rcs", name};
        // Only the names go to the librarian; it takes the bytes from the files compile() left in
        // folder_. Members keep the order of the list.
        for (const InMemoryFile& object : objects) arguments.push_back(object.name);
        EXPECT_EQ(run_program(*ar, arguments, folder_.string()).status, 0);
        return InMemoryFile{name, read_file(folder_ / name)};
    }

    static void expect_pascal_takes(const SetOutcome& outcome, const std::string& unit) {
        // Without Free Pascal this check is passed over instead of skipping the test, so the
        // checks made before it still count.
        if (!free_pascal_command()) return;
        const PascalCompilation compiled = compile_pascal_unit(unit, outcome.pascal_unit);
        EXPECT_EQ(compiled.status, 0) << compiled.messages << outcome.pascal_unit;
    }

    fs::path folder_;
    // Name of the tool that was not found, set by compile() and archive() and read only for skip
    // messages.
    std::string missing_;
};

// Three pairs, each split between gcc and clang: twice.c uses table.c one way, ping and pong call
// each other, and left and right hold each other's address in initialised data. Only the last pair
// leads to the message about {$L} order, as a call can be declared ahead but the data cannot.
const std::vector<Source> kLibrarySources = {
    {"table.c", "gcc", "int table[4] = {1, 2, 3, 4};\nint sum(int n) { int s = 0; while (n-- > 0) s += table[n & 3]; return s; }\n"},
    {"twice.c", "clang", "extern int table[];\nint sum(int);\nint twice(int n) { return 2 * sum(n) + table[0]; }\n"},
    {"ping.c", "gcc", "int pong(int);\nint ping(int n) { return n <= 0 ? 0 : pong(n - 1) + 1; }\n"},
    {"pong.c", "clang", "int ping(int);\nint pong(int n) { return n <= 0 ? 0 : ping(n - 1) + 2; }\n"},
    {"left.c", "gcc", "extern int right;\nint left = 1;\nint *to_right = &right;\n"},
    {"right.c", "clang", "extern int left;\nint right = 2;\nint *to_left = &left;\n"},
};

TEST_F(CompiledSets, ArchiveOfGccAndClangModulesWithCycles) {
    const std::vector<InMemoryFile> objects = compile(kLibrarySources);
    // The archive is tried only when every object was built. Either failure leaves library empty
    // with missing_ set, so one skip serves both.
    const std::optional<InMemoryFile> library = objects.empty() ? std::nullopt : archive("libmixed.a", objects);
    if (!library) GTEST_SKIP() << missing_ << " not found: install gcc-mingw-w64-i686 and clang";

    // The archive stands in the first list, whose modules are all converted, hence six outputs for
    // six members. The second list is for libraries that are searched for what is still needed.
    const SetOutcome outcome = convert_set_in_memory({*library}, {}, {"/Pmixed.pas"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.outputs.size(), 6u);
    EXPECT_NE(outcome.standard_error.find(
                  "KAVRO: \"libmixed.a(left.o)\" and \"libmixed.a(right.o)\" use each other's "
                  "data; no order of {$L} lines links them.\n"),
              std::string::npos)
        << outcome.standard_error;
    // table.obj before twice.obj, which reads its data; ping and pong call each
    // other, so the later one is declared before the first {$L}.
    const std::string& unit = outcome.pascal_unit;
    EXPECT_LT(unit.find("{$L table.obj}"), unit.find("{$L twice.obj}")) << unit;
    EXPECT_NE(unit.find("procedure pong; cdecl; external;"), std::string::npos) << unit;
    EXPECT_LT(unit.find("procedure pong; cdecl; external;"), unit.find("{$L")) << unit;
    // Every external of these modules is defined by another member, so nothing may be reported as
    // undefined.
    EXPECT_EQ(outcome.standard_error.find("Nothing defines"), std::string::npos);
    expect_pascal_takes(outcome, "mixed");
}

// Chosen for what it pulls in: on a 32-bit target the signed 64-bit division calls a helper from
// _divdi3 and the unsigned remainder one from _umoddi3, while stdout and MB_CUR_MAX reach data
// inside the C runtime DLL.
const char kCalculator[] =
    "#include <stdio.h>\n#include <stdlib.h>\n"
    "long long quotient(long long a, long long b) { return a / b; }\n"
    "unsigned long long remainder_of(unsigned long long a, unsigned long long b) { return a % b; }\n"
    "int show(long long v) { char text[32]; snprintf(text, sizeof text, \"%lld\", v);\n"
    "  return fputs(text, stdout) + (int)MB_CUR_MAX; }\n";

std::vector<InMemoryFile> runtime_libraries() {
    std::vector<InMemoryFile> libraries;
    for (const fs::path& path : {kMingwLib / "libmingwex.a", mingw_libgcc(), kMingwLib / "libmsvcrt.a",
                                 kMingwLib / "libkernel32.a"}) {
        // All or nothing: one library that is absent empties the whole list, and the caller skips
        // instead of converting with a partial runtime.
        if (path.empty() || !fs::exists(path)) return {};
        libraries.push_back(InMemoryFile{path.filename().string(), read_file(path)});
    }
    return libraries;
}

// The runtime a module needs joins from Debian's MinGW libraries; the DLLs'
// routines and data are declared, the data as cells, whichever import form the
// library has (LLVM's dlltool writes the short one).
TEST_F(CompiledSets, RuntimeClosureWithItsDllImports) {
    const std::vector<InMemoryFile> objects = compile({{"calc.c", "gcc", kCalculator}});
    std::vector<InMemoryFile> libraries = runtime_libraries();
    if (objects.empty() || libraries.empty())
        GTEST_SKIP() << "MinGW's gcc and libraries not found: install gcc-mingw-w64-i686 and mingw-w64-i686-dev";
    const std::optional<std::string> dlltool = find_on_path("llvm-dlltool");
    if (!dlltool) GTEST_SKIP() << "llvm-dlltool not found: install llvm";
    // DATA marks an export as a variable; fputs and malloc, without it, are routines. The unit
    // must treat the two kinds differently.
    write_text_file(folder_ / "msvcrt.def",
                    "LIBRARY msvcrt.dll\nEXPORTS\n  _iob DATA\n  __mb_cur_max DATA\n  fputs\n  malloc\n");
    ASSERT_EQ(run_program(*dlltool, {"-m", "i386", "-d", "msvcrt.def", "-l", "short.lib"},
                          folder_.string()).status, 0);
    const InMemoryFile short_form{"short.lib", read_file(folder_ / "short.lib")};

    for (const bool short_first : {false, true}) {
        SCOPED_TRACE(short_first ? "short form first" : "long form");
        // A fresh copy for each pass, so the short form is added only where the pass asks for it.
        std::vector<InMemoryFile> searched = libraries;
        // Placed in front so that it is met before libmsvcrt.a, which offers the same names in the
        // long form.
        if (short_first) searched.insert(searched.begin(), short_form);
        const SetOutcome outcome = convert_set_in_memory(objects, searched, {"/Pcalc.pas"});
        ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
        std::vector<std::string> names;
        for (const InMemoryFile& file : outcome.outputs) names.push_back(file.name);
        // calc.c defines neither helper, so these outputs can only have joined from the searched
        // libraries.
        for (const char* member : {"_divdi3.obj", "_umoddi3.obj"})
            EXPECT_NE(std::find(names.begin(), names.end(), member), names.end()) << member;
        const std::string& unit = outcome.pascal_unit;
        for (const char* line : {"var _iob : Pointer;", "var __mb_cur_max : Pointer;",
                                 "external 'msvcrt.dll' name 'fputs'"})
            EXPECT_NE(unit.find(line), std::string::npos) << line << "\n" << unit;
        // A DLL's variable has no address until run time, so its cell is filled by looking the
        // name up in the loaded DLL.
        EXPECT_NE(unit.find("GetProcAddress(GetModuleHandle('msvcrt.dll'), '_iob')"), std::string::npos)
            << unit;
        expect_pascal_takes(outcome, "calc");
    }
}

// Put at the head of both sources, so each module emits its own copy of twice and of larger for
// int.
const char kSharedHeader[] =
    "inline int twice(int x) { return 2 * x; }\n"
    "template <class T> T larger(T a, T b) { return a < b ? b : a; }\n";

// C++ units that share inline functions and template instances: the first copy
// of each is kept, the other module reaches it as an external.
TEST_F(CompiledSets, SharedInlineFunctionsAndTemplatesKeepOneCopy) {
    const std::string header = kSharedHeader;
    for (const char* compiler : {"g++", "clang++"}) {
        SCOPED_TRACE(compiler);
        // At -O2 such small functions would be expanded in place, leaving no copies to share;
        // -fno-inline keeps them as real functions.
        const std::vector<InMemoryFile> objects = compile(
            {{"one.cpp", compiler, header + "int one(int x) { return twice(x) + larger(x, 3); }\n"},
             {"two.cpp", compiler, header + "int two(int x) { return twice(x) * larger(x, 5); }\n"}},
            {"-fno-inline", "-fno-exceptions"});
        if (objects.empty()) GTEST_SKIP() << missing_ << " not found: install g++-mingw-w64-i686 and clang";

        const SetOutcome outcome = convert_set_in_memory(objects, {}, {"/Pshared.pas"});
        ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
        EXPECT_EQ(outcome.standard_error.find("both become"), std::string::npos) << outcome.standard_error;
        EXPECT_EQ(outcome.standard_error.find("differs"), std::string::npos) << outcome.standard_error;
        // Alone, the second module holds its own copies; in the set it drops them.
        const ConversionOutcome alone = convert_in_memory(objects[1].bytes, {});
        ASSERT_EQ(alone.status, 0);
        // outputs[1] comes from objects[1], so a smaller size than the lone conversion shows that
        // the duplicates were left out.
        EXPECT_LT(outcome.outputs[1].bytes.size(), alone.output.size());
        expect_pascal_takes(outcome, "shared");
    }
}

// Statics of one name stay each module's own; communals of one name are one
// variable of the set.
TEST_F(CompiledSets, StaticsAndCommunalsOfOneNameInTwoModules) {
    // With -fcommon, "int shared;" becomes a communal in both modules. Under -fno-common, the
    // default of newer compilers, each would hold a full definition instead. Both functions change
    // counter, so neither static can be optimised away.
    const std::vector<InMemoryFile> objects = compile(
        {{"first.c", "gcc", "int shared;\nstatic int counter;\nint first(void) { return ++counter + shared; }\n"},
         {"second.c", "clang", "int shared;\nstatic int counter;\nint second(void) { return counter-- - shared; }\n"}},
        {"-fcommon"});
    if (objects.empty()) GTEST_SKIP() << missing_ << " not found: install gcc-mingw-w64-i686 and clang";

    const SetOutcome outcome = convert_set_in_memory(objects, {}, {"/Pcommon.pas"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_error.find("both become"), std::string::npos) << outcome.standard_error;
    const std::string& unit = outcome.pascal_unit;
    const std::size_t first = unit.find("var shared");
    // Must stop the test here: npos + 1 wraps round to 0, and the next search would start again at
    // the beginning of the unit.
    ASSERT_NE(first, std::string::npos) << unit;
    EXPECT_EQ(unit.find("var shared", first + 1), std::string::npos) << unit;
    expect_pascal_takes(outcome, "common");
}

}  // namespace
}  // namespace kavro::test
