// The CodeView reader on objects that clang compiled for both Windows targets
// (tests/fixtures/codeview, built by make_objects.sh from the sources there):
// the routines, variables and types it gives, the layouts compared with what
// llvm-readobj prints of the same objects, and damaged sections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "debuginfo/codeview_reader.h"
#include "support/failure_of.h"
#include "support/files.h"
#include "support/object_debug_info.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

using namespace debuginfo;
namespace fs = std::filesystem;

fs::path fixture_path(const std::string& name) {
    return fs::path(KAVRO_SOURCE_DIR) / "tests" / "fixtures" / "codeview" / (name + ".obj");
}

DebugModule module_of(const Bytes& object) {
    const std::optional<DebugModule> module = read_codeview(debug_sections_of(object));
    if (!module) ADD_FAILURE() << "no CodeView found";
    return module.value_or(DebugModule{});
}

// The routines of declarations.c as both targets describe them; only `wide`
// differs: a wchar_t of the compiler's own for the one, unsigned short for the other.
std::vector<std::string> declared_routines(const std::string& wide) {
    return {
        "int every_base(char c, signed char sc, unsigned char uc, short s, unsigned short us, "
        "int i, unsigned int u, long l, unsigned long ul, long long ll, unsigned long long ull, "
        "float f, double d, bool b, " + wide + " w) = _every_base",
        "void* pointers(char* s, char* cs, int* ip, void** pp, struct node* n, compare_func cf, "
        "unsigned int* cv) = _pointers",
        "int records(union number* n, struct flags* fl, enum colour c, struct packed* p, "
        "struct anonymous_record* a, struct message* m, struct tree* t) = _records",
        "int sum(int count, ...) = _sum",
        "struct pair make_pair(int a, int b) = _make_pair",
        "int std_routine(int a, int b) stdcall = _std_routine@8",
        "int fast_routine(int a, int b) fastcall = @fast_routine@8",
        "int call_hidden(int a) = _call_hidden",
        "static int hidden(int a) = _hidden",
        "double get_scale() = _get_scale",
    };
}

const char* const kDeclaredLayouts[] = {
    "struct node size 12 { struct node* next@0; struct tree* owner@4; int value@8; }",
    "struct tree size 8 { struct node* first@0; unsigned int count@4; }",
    "enum colour size 4 { RED = 0; GREEN = 5; BLUE = -1; LAST = 2147483647; }",
    "union number size 8 { int i@0; float f@0; double d@0; unsigned char[8] bytes@0; }",
    "struct flags size 16 { unsigned int ready@0:0+1; unsigned int mode@0:1+3; int level@0:4+4; "
    "unsigned char tag@4; unsigned long long wide_bits@8:0+40; }",
    "struct packed size 15 { char c@0; int i@1; short s@5; double d@7; }",
    "struct anonymous_record size 72 { long x@0; char[12] name@4; int[3][4] grid@16; "
    "alloc_func alloc@64; compare_func compare@68; }",
    "struct message size 4 { unsigned int length@0; char[] text@4; }",
    "struct pair size 8 { int a@0; int b@4; }",
};

std::vector<std::string> routines_of(const DebugModule& module) {
    std::vector<std::string> routines;
    for (const Routine& routine : module.routines) routines.push_back(spelled(module, routine));
    return routines;
}

std::vector<std::string> variables_of(const DebugModule& module) {
    std::vector<std::string> variables;
    for (const Variable& variable : module.variables) {
        variables.push_back((variable.external ? "" : "static ") + spelled(module, variable.type) +
                            " " + variable.name + " = " + variable.linkage_name);
    }
    return variables;
}

// Every defined record, union and enum with a name, by that name.
std::map<std::string, TypeId> named_layouts(const DebugModule& module) {
    std::map<std::string, TypeId> named;
    for (TypeId id = 0; id < module.types.size(); ++id) {
        const Type& type = module.types[id];
        const bool tagged = type.kind == TypeKind::Struct || type.kind == TypeKind::Union ||
                            type.kind == TypeKind::Enum;
        if (tagged && !type.declaration && !type.name.empty()) named.emplace(type.name, id);
    }
    return named;
}

TEST(CodeViewReader, RoutinesVariablesAndTypesOfBothTargets) {
    for (const auto& [fixture, wide] : {std::pair<std::string, std::string>{"declarations.msvc", "wchar_t"},
                                        {"declarations.mingw", "unsigned short"}}) {
        SCOPED_TRACE(fixture);
        const DebugModule module = module_of(read_file(fixture_path(fixture)));
        EXPECT_EQ(routines_of(module), declared_routines(wide));
        EXPECT_EQ(variables_of(module),
                  (std::vector<std::string>{"int[8] table = _table", "struct pair origin = _origin",
                                            "static double scale = _scale"}));
        std::vector<std::string> layouts;
        for (const auto& [name, id] : named_layouts(module)) layouts.push_back(layout(module, id));
        std::vector<std::string> expected(std::begin(kDeclaredLayouts), std::end(kDeclaredLayouts));
        std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            return a.substr(a.find(' ') + 1) < b.substr(b.find(' ') + 1);
        });
        EXPECT_EQ(layouts, expected);
        // The typedefs that the C code names; the function pointer types are
        // used by their typedef names above.
        std::vector<std::string> typedefs;
        for (const Type& type : module.types) {
            if (type.kind == TypeKind::Typedef) typedefs.push_back(type.name + " = " + spelled(module, type.target));
        }
        EXPECT_EQ(typedefs, (std::vector<std::string>{"wide = " + wide, "compare_func = int(void*, void*)*",
                                                      "alloc_func = void*(void*, unsigned int, unsigned int)*"}));
    }
}

TEST(CodeViewReader, TypesOfMinGwHeaders) {
    const DebugModule module = module_of(read_file(fixture_path("headers.mingw")));
    EXPECT_EQ(routines_of(module),
              (std::vector<std::string>{"unsigned int line_length(struct _iobuf* stream, wchar_t* text) = _line_length",
                                        "int seconds_of(struct tm* moment, long* whole) = _seconds_of"}));
    const std::map<std::string, TypeId> named = named_layouts(module);
    ASSERT_TRUE(named.count("tm"));
    EXPECT_EQ(layout(module, named.at("tm")),
              "struct tm size 36 { int tm_sec@0; int tm_min@4; int tm_hour@8; int tm_mday@12; "
              "int tm_mon@16; int tm_year@20; int tm_wday@24; int tm_yday@28; int tm_isdst@32; }");
}

std::optional<std::string> program_on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path == nullptr ? "" : path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::error_code error;
        if (!folder.empty() && fs::is_regular_file(fs::path(folder) / program, error)) {
            return (fs::path(folder) / program).string();
        }
    }
    return std::nullopt;
}

// The records, unions and enums of llvm-readobj's CodeView listing, in the
// form of `layout` without the types: "flags size 16 { ready@0:0+1; ... }".
std::map<std::string, std::string> dumped_layouts(const std::string& listing) {
    struct Entry {
        std::string kind;
        std::map<std::string, std::string> fields;
        std::vector<std::map<std::string, std::string>> members;
        bool forward = false;
    };
    std::map<unsigned long, Entry> entries;
    const std::regex record_start(R"(^  \w+ \((0x[0-9A-F]+)\) \{$)");
    const std::regex field(R"(^    (\w+): (.*)$)");
    const std::regex member_field(R"(^      (\w+): (.*)$)");
    std::istringstream lines(listing);
    std::string line;
    Entry* entry = nullptr;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, record_start)) {
            entry = &entries[std::stoul(match[1], nullptr, 16)];
        } else if (entry == nullptr) {
            continue;
        } else if (line == "  }") {
            entry = nullptr;
        } else if (line.find("ForwardReference") != std::string::npos) {
            entry->forward = true;
        } else if (line == "    DataMember {" || line == "    Enumerator {") {
            entry->members.emplace_back();
        } else if (std::regex_match(line, match, member_field) && !entry->members.empty()) {
            entry->members.back()[match[1]] = match[2];
        } else if (std::regex_match(line, match, field)) {
            entry->fields[match[1]] = match[2];
        }
    }
    // The type index at the end of a field: "node* (0x1007)", or alone: "0x1024".
    const auto index_of = [](const std::string& text) {
        const std::size_t open = text.rfind("(0x");
        return std::stoul(open == std::string::npos ? text : text.substr(open + 1), nullptr, 16);
    };
    std::map<std::string, std::string> layouts;
    for (const auto& [index, record] : entries) {
        const std::string kind = record.fields.count("TypeLeafKind") ? record.fields.at("TypeLeafKind") : "";
        const bool aggregate = kind.rfind("LF_STRUCTURE", 0) == 0 || kind.rfind("LF_UNION", 0) == 0;
        if ((!aggregate && kind.rfind("LF_ENUM ", 0) != 0) || record.forward) continue;
        const std::string name = record.fields.at("Name");
        std::string text = name + " {";
        if (aggregate) text = name + " size " + record.fields.at("SizeOf") + " {";
        const std::string list = aggregate ? record.fields.at("FieldList") : record.fields.at("FieldListType");
        for (const auto& member : entries[index_of(list)].members) {
            if (!aggregate) {
                text += " " + member.at("Name") + " = " + member.at("EnumValue") + ";";
                continue;
            }
            text += " " + member.at("Name") + "@" + std::to_string(std::stoul(member.at("FieldOffset"), nullptr, 16));
            const Entry& type = entries[index_of(member.at("Type"))];
            if (type.fields.count("BitSize")) {
                text += ":" + type.fields.at("BitOffset") + "+" + type.fields.at("BitSize");
            }
            text += ";";
        }
        layouts[name] = text + " }";
    }
    return layouts;
}

std::string untyped_layout(const DebugModule& module, TypeId id) {
    const Type& type = module.types[id];
    std::string text = type.name + " {";
    if (type.kind != TypeKind::Enum) text = type.name + " size " + std::to_string(type.size) + " {";
    for (const Member& member : type.members) {
        text += " " + member.name + "@" + std::to_string(member.offset);
        if (member.bit_size != 0) text += ":" + std::to_string(member.bit_offset) + "+" + std::to_string(member.bit_size);
        text += ";";
    }
    // The listing prints an enumerator as the unsigned number it was written as.
    const std::uint64_t mask = type.size >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * type.size)) - 1;
    for (const Enumerator& enumerator : type.enumerators) {
        text += " " + enumerator.name + " = " +
                std::to_string(static_cast<std::uint64_t>(enumerator.value) & mask) + ";";
    }
    return text + " }";
}

TEST(CodeViewReader, LayoutsAgreeWithLlvmReadobj) {
    const std::optional<std::string> readobj = program_on_path("llvm-readobj");
    if (!readobj) GTEST_SKIP() << "llvm-readobj not found: install Debian's llvm";
    for (const std::string fixture : {"declarations.msvc", "declarations.mingw", "headers.mingw"}) {
        SCOPED_TRACE(fixture);
        const BinaryRun run = run_program(*readobj, {"--codeview", fixture_path(fixture).string()},
                                          fs::temp_directory_path().string());
        ASSERT_EQ(run.status, 0) << run.standard_error;
        const std::map<std::string, std::string> dumped = dumped_layouts(run.standard_output);
        const DebugModule module = module_of(read_file(fixture_path(fixture)));
        std::map<std::string, std::string> read;
        for (const auto& [name, id] : named_layouts(module)) read[name] = untyped_layout(module, id);
        EXPECT_EQ(read, dumped);
    }
}

}  // namespace
}  // namespace kavro::test
