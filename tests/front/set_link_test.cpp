// A set of C modules that call each other in a cycle, share a communal, divide
// 64-bit numbers (libgcc), reach routines and data of DLLs and have a static
// constructor, compiled by MinGW's
// gcc and by clang, converted in one run with its unit, and linked twice in
// simulation. On the COFF side every undefined name goes where a linker sends it:
// to the object that defines it, else to the DLL export that the GNU linker put
// in the import table of the objects linked for real. On the OMF side each
// converted module, in the order of its {$L} line, reaches only the modules linked
// before it and what the unit declares before that line: its routines that close
// cycles, the routines DLLs give, the cells of DLL data and its variables. Each
// external must reach the same target on both sides.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "front/options.h"
#include "front/set_conversion.h"
#include "pascal/pascal_unit.h"
#include "support/files.h"
#include "support/free_pascal.h"
#include "support/omf_builder.h"
#include "support/programs.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

const char kSourceA[] = R"(#include <string.h>
extern __declspec(dllimport) char _iob[];
char counter[4];
int b_even(int);
int a_odd(int n) { return n == 0 ? 0 : b_even(n - 1); }
long long a_div(long long x, long long y) { return x / y + counter[0]; }
int a_len(const char *s) { return (int)strlen(s) + _iob[0]; }
)";

const char kSourceB[] = R"(__declspec(dllimport) void __stdcall Sleep(unsigned long);
extern __declspec(dllimport) int __mb_cur_max;
char counter[16];
int a_odd(int);
int b_ready;
__attribute__((constructor)) void b_setup(void) { b_ready = 1; }
int b_even(int n) {
    if (n == 0) { Sleep(1); return __mb_cur_max + counter[1] + b_ready; }
    return a_odd(n - 1);
}
)";



std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The DLL export a C name reaches: no import prefix, no leading underscore, no
// stdcall suffix.
std::string export_of(std::string name) {
    if (name.starts_with("__imp_")) name = name.substr(6);
    if (name.starts_with("_")) name = name.substr(1);
    if (const std::size_t at = name.rfind('@'); at != std::string::npos && at > 0) name.resize(at);
    return name;
}

std::uint32_t load32(const std::uint8_t* at) {
    return at[0] | (at[1] << 8) | (at[2] << 16) | (std::uint32_t{at[3]} << 24);
}

// The global symbols a COFF object defines and the names it leaves undefined
// (communals among them), read here on their own.
struct CoffNames {
    std::vector<std::string> defined;
    std::vector<std::string> undefined;
    std::vector<std::string> communal;

    CoffNames(const std::uint8_t* object, std::size_t size) {
        const std::uint32_t table = load32(object + 8);
        const std::uint32_t count = load32(object + 12);
        const std::size_t strings = table + 18 * std::size_t{count};
        for (std::uint32_t i = 0; i < count;) {
            const std::uint8_t* symbol = object + table + 18 * std::size_t{i};
            std::string name;
            if (load32(symbol) == 0) {
                const std::size_t at = strings + load32(symbol + 4);
                name = at < size ? std::string(reinterpret_cast<const char*>(object + at)) : "";
            } else {
                name.assign(reinterpret_cast<const char*>(symbol), strnlen(reinterpret_cast<const char*>(symbol), 8));
            }
            const auto section = static_cast<std::int16_t>(symbol[12] | (symbol[13] << 8));
            if (symbol[16] == 2) {
                if (section > 0) defined.push_back(name);
                else if (section == 0 && load32(symbol + 8) != 0) communal.push_back(name);
                else if (section == 0) undefined.push_back(name);
            }
            i += 1 + symbol[17];
        }
    }
};

// The names of the EXTDEF and COMDEF records of a converted module.
std::vector<std::string> omf_externals(const Bytes& module) {
    std::vector<std::string> names;
    for (const Rec& r : records_of(module)) {
        if (r.type != 0x8C && r.type != 0xB0) continue;
        std::size_t p = 0;
        const Bytes& c = r.contents;
        while (p < c.size()) {
            const std::uint8_t length = c[p++];
            names.emplace_back(c.begin() + static_cast<long>(p), c.begin() + static_cast<long>(p + length));
            p += length;
            if (c.at(p++) & 0x80) ++p;  // type index
            if (r.type == 0xB0) {
                const std::uint8_t data_type = c.at(p++);
                const auto skip_length = [&] {
                    const std::uint8_t first = c.at(p++);
                    if (first == 0x81) p += 2;
                    else if (first == 0x84) p += 3;
                    else if (first == 0x88) p += 4;
                };
                skip_length();
                if (data_type == 0x61) skip_length();
            }
        }
    }
    return names;
}

class Outputs final : public SetOutputs {
public:
    explicit Outputs(std::size_t count) : bytes(count) {}
    OutputDrain* drain_for(std::size_t) override { return nullptr; }
    void converted(std::size_t module, OutputStream& output) override {
        bytes[module].assign(output.data(), output.data() + output.cursor());
    }
    std::vector<Bytes> bytes;
};

// What the unit declares, line by line, and where its {$L} lines are.
struct UnitDeclarations {
    struct Declared {
        std::size_t line;
        std::string target;  // "dll:<dll>:<export>", "pascal:<name>" (defined by a module), "var:<name>"
    };
    std::map<std::string, Declared> by_name;  // by identifier
    std::vector<std::size_t> link_lines;       // in {$L} order

    explicit UnitDeclarations(const std::string& unit) {
        static const std::regex dll_routine(
            R"(^(?:procedure|function) &?(\w+)[^/]*external '([^']*)' (?:name '([^']*)'|index (\d+));$)");
        static const std::regex external_routine(R"(^(?:procedure|function) &?(\w+);(?: \w+;)? external;$)");
        static const std::regex cell(R"(^var &?(\w+) : Pointer;$)");
        static const std::regex variable(R"(^var &?(\w+) : array\[)");
        static const std::regex fill(R"(^  &?(\w+) := GetProcAddress\(\w+\('([^']*)'\), '([^']*)'\);$)");
        std::istringstream lines(unit);
        std::string line;
        std::map<std::string, std::size_t> cells;
        for (std::size_t n = 0; std::getline(lines, line); ++n) {
            std::smatch m;
            if (line.starts_with("{$L ")) link_lines.push_back(n);
            else if (std::regex_search(line, m, dll_routine))
                by_name[m[1]] = {n, "dll:" + lower(m[2]) + ":" + (m[3].matched ? m[3].str() : "#" + m[4].str())};
            else if (std::regex_search(line, m, external_routine))
                by_name.try_emplace(m[1], Declared{n, "pascal:" + m[1].str()});
            else if (std::regex_search(line, m, cell))
                cells[m[1]] = n;
            else if (std::regex_search(line, m, variable))
                by_name[m[1]] = {n, "var:" + m[1].str()};
            else if (std::regex_search(line, m, fill) && cells.contains(m[1]))
                by_name[m[1]] = {cells[m[1]], "dll:" + lower(m[2]) + ":" + m[3].str()};
        }
    }
};

std::string compiler_command(const std::string& compiler, std::vector<std::string>& arguments) {
    if (compiler == "gcc") return "i686-w64-mingw32-gcc";
    arguments.insert(arguments.begin(), "--target=i686-w64-windows-gnu");
    return "clang";
}

TEST(SetLink, EveryReferenceReachesWhatTheObjectsOwnLinkReaches) {
    const fs::path libgcc = mingw_libgcc();
    if (!find_on_path("i686-w64-mingw32-gcc") || !find_on_path("clang") ||
        !find_on_path("llvm-readobj") || libgcc.empty() ||
        !fs::exists(kMingwLib / "libmsvcrt.a") || !fs::exists(kMingwLib / "libkernel32.a"))
        GTEST_SKIP() << "needs i686-w64-mingw32-gcc, clang, llvm-readobj and Debian's MinGW "
                        "libraries (libmsvcrt.a, libkernel32.a, libgcc.a)";
    const fs::path folder = fresh_folder("set-link");
    write_file(folder / "a.c", Bytes(kSourceA, kSourceA + sizeof kSourceA - 1));
    write_file(folder / "b.c", Bytes(kSourceB, kSourceB + sizeof kSourceB - 1));
    const std::vector<std::string> libraries = {(kMingwLib / "libmsvcrt.a").string(),
                                                (kMingwLib / "libkernel32.a").string(),
                                                libgcc.string()};
    for (const std::string compiler : {"gcc", "clang"}) {
        SCOPED_TRACE(compiler);
        for (const char* source : {"a", "b"}) {
            std::vector<std::string> arguments = {"-O1", "-fcommon", "-c", std::string(source) + ".c",
                                                  "-o", std::string(source) + ".o"};
            const std::string program = *find_on_path(compiler_command(compiler, arguments));
            const BinaryRun compiled = run_program(program, arguments, folder.string());
            ASSERT_EQ(compiled.status, 0) << compiled.standard_error;
        }

        // The real link names the DLL of each import.
        std::vector<std::string> link = {"-nostdlib", "-shared", "-o", "t.dll", "a.o", "b.o"};
        link.insert(link.end(), libraries.begin(), libraries.end());
        const BinaryRun linked =
            run_program(*find_on_path("i686-w64-mingw32-gcc"), link, folder.string());
        ASSERT_EQ(linked.status, 0) << linked.standard_error;
        const BinaryRun imports = run_program(*find_on_path("llvm-readobj"),
                                              {"--coff-imports", "t.dll"}, folder.string());
        std::map<std::string, std::string> dll_of;  // export -> DLL
        {
            std::istringstream lines(imports.standard_output);
            std::string line;
            std::string dll;
            static const std::regex name_line(R"(^\s*Name: (\S+))");
            static const std::regex symbol_line(R"(^\s*Symbol: (\S+))");
            std::smatch m;
            while (std::getline(lines, line)) {
                if (std::regex_search(line, m, name_line)) dll = lower(m[1]);
                else if (std::regex_search(line, m, symbol_line)) dll_of[m[1]] = dll;
            }
        }
        ASSERT_GE(dll_of.size(), 4u) << imports.standard_output;

        // One run over the set, with its unit.
        std::vector<Bytes> files = {read_file(folder / "a.o"), read_file(folder / "b.o")};
        for (const std::string& library : libraries) files.push_back(read_file(library));
        SetInputs inputs;
        inputs.modules.push_back(SetSource{"a.o", "a", files[0].data(), files[0].size()});
        inputs.modules.push_back(SetSource{"b.o", "b", files[1].data(), files[1].size()});
        for (std::size_t l = 0; l < libraries.size(); ++l)
            inputs.libraries.push_back(LibrarySource{libraries[l], files[2 + l].data(), files[2 + l].size()});
        SetPlan plan = plan_set(inputs);
        const std::vector<std::string> names = set_output_names(plan, "");
        Options options;
        ASSERT_FALSE(parse_options({"/Pset_link.pas"}, options));
        TextSink out;
        TextSink err;
        Outputs outputs(plan.modules.size());
        const ConvertedSet set = convert_set(plan, names, options, out, err, outputs);
        const std::string unit = pascal_unit_text(set_unit_source(plan, set, "set_link", names));
        if (free_pascal_command()) {
            const PascalCompilation compilation = compile_pascal_unit("set_link", unit);
            EXPECT_EQ(compilation.status, 0) << compilation.messages << "\n" << unit;
        }
        const UnitDeclarations declared(unit);
        ASSERT_EQ(declared.link_lines.size(), plan.link_order.size()) << unit;

        // The COFF side: who defines each input name, module by module.
        std::map<std::string, std::size_t> definer;
        for (std::size_t m = 0; m < plan.modules.size(); ++m)
            for (const std::string& name : CoffNames(plan.modules[m].source.data, plan.modules[m].source.size).defined)
                definer.emplace(name, m);
        const auto coff_target = [&](const std::string& input) -> std::string {
            if (const auto found = definer.find(input); found != definer.end())
                return "module:" + std::to_string(found->second) + ":" + input;
            if (const auto found = dll_of.find(export_of(input)); found != dll_of.end())
                return "dll:" + found->second + ":" + export_of(input);
            return "communal or nothing:" + input;
        };

        // The OMF side, in {$L} order: each module's output names, their input names
        // by its symbols, and the target each reaches.
        std::vector<std::size_t> position(plan.modules.size());
        for (std::size_t p = 0; p < plan.link_order.size(); ++p) position[plan.link_order[p]] = p;
        std::map<std::string, std::pair<std::size_t, std::string>> public_of;  // output -> module, input
        std::map<std::string, std::string> communal_input;                   // output -> input
        for (std::size_t m = 0; m < plan.modules.size(); ++m) {
            const ModuleSymbols& symbols = set.modules[m].symbols;
            for (const ModuleSymbol& symbol : symbols) {
                const std::string output(symbols.output_name(symbol));
                if (symbol.kind == SymbolKind::Public)
                    public_of.emplace(output, std::make_pair(m, std::string(symbols.input_name(symbol))));
                if (symbol.kind == SymbolKind::PrintedCommunal)
                    communal_input.emplace(output, std::string(symbols.input_name(symbol)));
            }
        }
        std::size_t checked = 0;
        for (std::size_t m = 0; m < plan.modules.size(); ++m) {
            SCOPED_TRACE(plan.modules[m].source.display_name);
            const ModuleSymbols& symbols = set.modules[m].symbols;
            std::map<std::string, std::string> input_of;
            for (const ModuleSymbol& symbol : symbols)
                if (symbol.kind != SymbolKind::Public)
                    input_of.emplace(symbols.output_name(symbol), symbols.input_name(symbol));
            const std::size_t link_line = declared.link_lines[position[m]];
            for (const std::string& output : omf_externals(outputs.bytes[m])) {
                SCOPED_TRACE(output);
                ASSERT_TRUE(input_of.contains(output));
                const std::string expected = coff_target(input_of[output]);
                std::string reached = "unresolved";
                const auto defined = public_of.find(output);
                const auto pascal = declared.by_name.find(output);
                if (defined != public_of.end() && position[defined->second.first] <= position[m]) {
                    reached = "module:" + std::to_string(defined->second.first) + ":" + defined->second.second;
                } else if (pascal != declared.by_name.end() && pascal->second.line < link_line) {
                    const std::string& target = pascal->second.target;
                    if (target.starts_with("pascal:") && defined != public_of.end())
                        reached = "module:" + std::to_string(defined->second.first) + ":" + defined->second.second;
                    else if (target.starts_with("var:") && communal_input.contains(output))
                        reached = "communal or nothing:" + communal_input[output];
                    else
                        reached = target;
                }
                EXPECT_EQ(reached, expected) << unit;
                ++checked;
            }
        }
        // The cycle, the communal, the division, two routines and two data cells.
        EXPECT_GE(checked, 8u);
        // b.o's constructor runs from the unit's initialization.
        const std::string& initializer = set.modules[1].initializer;
        ASSERT_FALSE(initializer.empty());
        EXPECT_NE(unit.find("\ninitialization\n"), std::string::npos) << unit;
        EXPECT_NE(unit.find("\n  " + initializer + ";\n"), std::string::npos) << unit;
        fs::remove(folder / "t.dll");
    }
}

}  // namespace
}  // namespace kavro::test
