// Static constructors and destructors of objects compiled by MinGW's gcc and g++
// and by clang: the converted module holds a routine for each kind that calls the
// entries of the compiler's tables in the order a C runtime calls them, and the
// unit calls the routines from its initialization and finalization. The routines
// are followed in a simulated link of the converted module: each CALL through a
// table entry reaches the function that the entry's fixup names.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "front/conversion.h"
#include "support/archive_builder.h"
#include "support/coff_builder.h"
#include "support/files.h"
#include "support/free_pascal.h"
#include "support/omf_builder.h"
#include "support/omf_link.h"
#include "support/programs.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

// The converted module linked alone: the names no module defines at addresses of
// their own, every fixup settled in the image.
struct LinkedModule : OmfLink {
    std::map<std::uint32_t, std::string> names;  // by address

    explicit LinkedModule(const Bytes& module) {
        read(module);
        std::map<std::string, std::uint32_t> undefined;
        link([&](const std::string& name) {
            const auto address = static_cast<std::uint32_t>(0x7F000000u + 0x10u * undefined.size());
            return undefined.emplace(name, address).first->second;
        });
        settle();
        for (const auto& [name, address] : publics) names[address] = name;
    }

    // The addresses of the functions the routine `name` calls through table
    // entries, up to its RET; 0 for a routine that ends in anything else.
    std::vector<std::uint32_t> call_targets(const std::string& name) const {
        std::vector<std::uint32_t> called;
        const auto routine = publics.find(name);
        if (routine == publics.end()) return {};
        std::uint32_t at = routine->second;
        for (; byte_at(at) == 0xFF && byte_at(at + 1) == 0x15; at += 6)
            called.push_back(u32_at(u32_at(at + 2)));
        if (byte_at(at) != 0xC3) called.push_back(0);
        return called;
    }
    // The same by their names, or their addresses where no public names them.
    std::vector<std::string> calls_of(const std::string& name) const {
        std::vector<std::string> called;
        for (const std::uint32_t function : call_targets(name)) {
            const auto named = names.find(function);
            called.push_back(named != names.end() ? named->second : std::to_string(function));
        }
        return called;
    }
};

struct Producer {
    std::string program;
    std::vector<std::string> options;
    std::string package;  // where Debian has it
};

const Producer kGcc{"i686-w64-mingw32-gcc", {"-c", "-O2"}, "gcc-mingw-w64-i686"};
const Producer kGxx{"i686-w64-mingw32-g++", {"-c", "-O2"}, "g++-mingw-w64-i686"};
const Producer kClang{"clang", {"--target=i686-pc-windows-msvc", "-c", "-O2"}, "clang"};

// The object `producer` compiles from `source`; nothing (and the test skips) when
// the producer is missing.
std::optional<Bytes> compiled(const Producer& producer, const std::string& file, const std::string& source) {
    const std::optional<std::string> program = find_on_path(producer.program);
    if (!program) return std::nullopt;
    const std::filesystem::path folder = fresh_folder("constructors");
    write_text_file(folder / file, source);
    std::vector<std::string> arguments = producer.options;
    arguments.insert(arguments.end(), {file, "-o", "out.o"});
    const BinaryRun run = run_program(*program, arguments, folder.string());
    EXPECT_EQ(run.status, 0) << run.standard_error;
    const Bytes object = read_file(folder / "out.o");
    std::filesystem::remove_all(folder);
    return object;
}

constexpr const char kPrioritised[] = R"(int trace;
static void note(int k) { trace = trace * 10 + k; }
__attribute__((constructor)) void ctor_default(void) { note(3); }
__attribute__((constructor(200))) void ctor_200(void) { note(2); }
__attribute__((constructor(101))) void ctor_101(void) { note(1); }
__attribute__((destructor)) void dtor_default(void) { note(4); }
__attribute__((destructor(150))) void dtor_150(void) { note(5); }
)";

// The constructor calls a function the compiler cannot see, so that it runs.
constexpr const char kGlobalObject[] = R"(extern "C" int counter;
extern "C" int start_value(void);
int counter = 0;
struct Init { Init() { counter = start_value() + 3; } };
Init global_init;
extern "C" int get_counter() { return counter; }
)";

struct ConstructorCase {
    const char* what;
    const Producer* producer;
    const char* file;
    const char* source;
    std::vector<std::string> constructors;  // the calls, in order; "*": any one function
    std::vector<std::string> destructors;
};

TEST(StaticConstructors, RunInTheOrderOfTheCRuntimeFromTheUnit) {
    const ConstructorCase cases[] = {
        // .ctors run from the last entry back, .ctors.NNNNN (65535 less the
        // priority) after .ctors; .dtors from the first on.
        {"gcc, priorities", &kGcc, "prio.c", kPrioritised, {"ctor_101", "ctor_200", "ctor_default"},
         {"dtor_default", "dtor_150"}},
        // .CRT$XC* and .CRT$XT* sorted by the text after "$", each from the first on.
        {"clang, priorities", &kClang, "prio.c", kPrioritised, {"ctor_101", "ctor_200", "ctor_default"},
         {"dtor_150", "dtor_default"}},
        {"g++, a global object", &kGxx, "init.cpp", kGlobalObject, {"*"}, {}},
        {"clang, a global object", &kClang, "init.cpp", kGlobalObject, {"*"}, {}},
    };
    for (const ConstructorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Bytes> object = compiled(*c.producer, c.file, c.source);
        if (!object) {
            std::cout << "skipped: " << c.producer->program << " not found (Debian's "
                      << c.producer->package << ")\n";
            continue;
        }
        const ConversionOutcome outcome = convert_in_memory(*object, {"/Pctors.pas"}, "lib/ctors.o");
        ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
        // The tables went to the data: no segment the linker ignores.
        EXPECT_EQ(outcome.standard_error.find("ignores segment"), std::string::npos)
            << outcome.standard_error;

        const LinkedModule linked(outcome.output);
        std::vector<std::string> constructors = linked.calls_of("kavro_initialize_ctors");
        if (c.constructors == std::vector<std::string>{"*"} && constructors.size() == 1) {
            // A function that the compiler made for the object, in the module's code.
            const std::uint32_t function = linked.call_targets("kavro_initialize_ctors").at(0);
            EXPECT_EQ(function / 0x100000u, linked.publics.at("get_counter") / 0x100000u)
                << constructors[0];
            constructors = {"*"};
        }
        EXPECT_EQ(constructors, c.constructors);
        if (!c.destructors.empty())
            EXPECT_EQ(linked.calls_of("kavro_finalize_ctors"), c.destructors);
        else
            EXPECT_EQ(linked.publics.count("kavro_finalize_ctors"), 0u);

        const std::string& unit = outcome.pascal_unit;
        EXPECT_NE(unit.find("procedure kavro_initialize_ctors; cdecl; external;"), std::string::npos) << unit;
        EXPECT_NE(unit.find("initialization\n  kavro_initialize_ctors;\n"), std::string::npos) << unit;
        EXPECT_EQ(unit.find("finalization\n  kavro_finalize_ctors;\n") != std::string::npos,
                  !c.destructors.empty())
            << unit;
        if (free_pascal_command()) {
            const PascalCompilation compilation = compile_pascal_unit("ctors", unit);
            EXPECT_EQ(compilation.status, 0) << compilation.messages << unit;
        }
    }
}

// The ELF runtime's tables, which no producer here writes for Windows: .init_array
// sorted by priority, then the plain one, from the first entry on; .fini_array
// from the last back. An entry without a relocation (a runtime's own 0 or -1 end)
// is no call.
TEST(StaticConstructors, InitAndFiniArraysInTheOrderOfTheElfRuntime) {
    CoffBuilder coff;
    const std::int32_t text = coff.section(".text", kCoffCode, Bytes(5, 0xC3));
    std::vector<std::uint32_t> functions;
    for (int k = 0; k < 5; ++k)
        functions.push_back(coff.external("_f" + std::to_string(k + 1), static_cast<std::uint32_t>(k), text));
    const auto table = [&](const std::string& name, std::vector<int> entries) {
        const std::int32_t s = coff.section(name, kCoffData, Bytes(4 * entries.size(), 0));
        for (std::size_t k = 0; k < entries.size(); ++k)
            if (entries[k] != 0)
                coff.relocate(s, static_cast<std::uint32_t>(4 * k), functions.at(entries[k] - 1), kDir32);
    };
    table(".init_array.00200", {2});
    table(".init_array", {0, 3});
    table(".init_array.00101", {1});
    table(".fini_array", {4, 5});
    const ConversionOutcome outcome = convert_in_memory(coff.build(), {"/Parrays.pas"}, "arrays.o");
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    const LinkedModule linked(outcome.output);
    EXPECT_EQ(linked.calls_of("kavro_initialize_arrays"), (std::vector<std::string>{"f1", "f2", "f3"}));
    EXPECT_EQ(linked.calls_of("kavro_finalize_arrays"), (std::vector<std::string>{"f5", "f4"}));
    EXPECT_EQ(outcome.standard_error.find("ignores segment"), std::string::npos) << outcome.standard_error;
}

// In a set, each module's routines are named after its output file, so that two
// members of one base name call their own constructors.
TEST(StaticConstructors, EachModuleOfASetHasRoutinesOfItsOwn) {
    const auto member = [](const std::string& function) {
        CoffBuilder coff;
        const std::int32_t text = coff.section(".text", kCoffCode, {0xC3});
        const std::uint32_t symbol = coff.external(function, 0, text);
        const std::int32_t table = coff.section(".CRT$XCU", kCoffReadOnly, Bytes(4, 0));
        coff.relocate(table, 0, symbol, kDir32);
        return coff.build();
    };
    const std::filesystem::path folder = fresh_folder("constructors");
    write_file(folder / "lib.a", ar_archive({{"sub/a.o", member("_f"), {"_f"}}, {"a.o", member("_g"), {"_g"}}}));
    const BinaryRun run = run_kavro({"lib.a", "out", "/Pctorset.pas"}, folder.string());
    ASSERT_EQ(run.status, 0) << run.standard_error;
    const std::string unit = read_text_file(folder / "ctorset.pas");
    EXPECT_NE(unit.find("initialization\n  kavro_initialize_a;\n  kavro_initialize_a_2;\n"), std::string::npos)
        << unit;
    // Each calls its own function, under the name the set gives it.
    for (const auto& [file, routine, function] :
         {std::tuple{"a.obj", "kavro_initialize_a", 'f'}, std::tuple{"a-2.obj", "kavro_initialize_a_2", 'g'}}) {
        const std::vector<std::string> calls = LinkedModule(read_file(folder / "out" / file)).calls_of(routine);
        ASSERT_EQ(calls.size(), 1u) << file;
        EXPECT_EQ(calls[0].back(), function) << calls[0];
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kavro::test
