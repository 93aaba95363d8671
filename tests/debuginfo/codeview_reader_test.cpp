// The CodeView reader on objects that clang compiled for both Windows targets
// (tests/fixtures/codeview, built by make_objects.sh from the sources there):
// the routines, variables and types it gives, the layouts compared with what
// llvm-readobj prints of the same objects, and damaged sections.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "debuginfo/codeview_reader.h"
#include "support/failure_of.h"
#include "support/files.h"
#include "support/object_debug_info.h"
#include "support/programs.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

using namespace debuginfo;
namespace fs = std::filesystem;

fs::path fixture_path(const std::string& name) {
    // The extension is appended as text because the names hold a dot themselves: replace_extension
    // would turn "declarations.msvc" into "declarations.obj".
    return fs::path(KAVRO_SOURCE_DIR) / "tests" / "fixtures" / "codeview" / (name + ".obj");
}

// Callers pass a temporary object, so the module returned must not point into its bytes. When
// nothing is found the test is marked as failed and goes on with an empty module, since a function
// that returns a value cannot use the ASSERT macros.
DebugModule module_of(const Bytes& object) {
    const std::optional<DebugModule> module = read_codeview(debug_sections_of(object));
    if (!module) ADD_FAILURE() << "no CodeView found";
    return module.value_or(DebugModule{});
}

// The routines of declarations.c as both targets describe them; only `wide`
// differs: a wchar_t of the compiler's own for the one, unsigned short for the other.
std::vector<std::string> declared_routines(const std::string& wide) {
    // The text after "=" is the linkage name. It follows the calling convention: a stdcall name
    // ends in the size of its arguments, so two 4-byte ints give "@8", and a fastcall name also
    // starts with "@" in place of the underscore.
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

// A member reads "type name@offset", and a bit field adds ":first bit+width": level@0:4+4 takes
// bits 4 to 7 of the unit at offset 0. The offsets follow from the sizes, as in anonymous_record,
// where the 3 by 4 int grid at 16 takes 48 bytes and puts alloc at 64. The list need not be in
// order, as the test sorts it.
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

// A variable that is not external is marked "static", so that one string per variable checks
// linkage, type, name and linkage name together.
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
    // A TypeId is the index of a type in module.types. emplace keeps the first definition of a
    // name and ignores later ones, and the map hands the layouts out in the order of their names.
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
        // The layouts come in name order while the expected strings start with the kind, so these
        // are sorted by what follows the first space. Sorted whole, "enum colour" would come
        // before "struct anonymous_record".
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
    // Stops the test here if the struct is missing; named.at below would throw instead. Nine
    // 4-byte ints make up the expected size of 36.
    ASSERT_TRUE(named.count("tm"));
    EXPECT_EQ(layout(module, named.at("tm")),
              "struct tm size 36 { int tm_sec@0; int tm_min@4; int tm_hour@8; int tm_mday@12; "
              "int tm_mon@16; int tm_year@20; int tm_wday@24; int tm_yday@28; int tm_isdst@32; }");
}

// The records, unions and enums of llvm-readobj's CodeView listing, in the
// form of `layout` without the types: "flags size 16 { ready@0:0+1; ... }".
std::map<std::string, std::string> dumped_layouts(const std::string& listing) {
    // What one top-level block of the listing holds. Lines indented by four spaces go to `fields`,
    // and those by six, inside a DataMember or Enumerator block, to the last of `members`. A
    // structure and its members are separate entries, tied together by a type index.
    struct Entry {
        std::string kind;
        std::map<std::string, std::string> fields;
        std::vector<std::map<std::string, std::string>> members;
        bool forward = false;
    };
    // Keyed by type index. The listing is read completely before any layout is put together,
    // because a layout needs its field list and the records of its bit fields, which are looked up
    // here.
    std::map<unsigned long, Entry> entries;
    const std::regex record_start(R"(^  \w+ \((0x[0-9A-F]+)\) \{$)");
    const std::regex field(R"(^    (\w+): (.*)$)");
    const std::regex member_field(R"(^      (\w+): (.*)$)");
    std::istringstream lines(listing);
    std::string line;
    Entry* entry = nullptr;
    std::smatch match;
    // `entry` is the block being read and null between blocks, so that lines outside a type record
    // are passed over. The closing brace is matched with its two spaces, which keeps the braces of
    // nested blocks from ending the record.
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, record_start)) {
            entry = &entries[std::stoul(match[1], nullptr, 16)];
        } else if (entry == nullptr) {
            continue;
        } else if (line == "  }") {
            entry = nullptr;
        } else if (line.find("ForwardReference") != std::string::npos) {
            // A forward reference only declares the type. Such records are left out below, just as
            // named_layouts leaves out declarations.
            entry->forward = true;
        } else if (line == "    DataMember {" || line == "    Enumerator {") {
            entry->members.emplace_back();
        } else if (std::regex_match(line, match, member_field) && !entry->members.empty()) {
            // Six-space lines also occur in records without members, which is why a member block
            // must have been opened first.
            entry->members.back()[match[1]] = match[2];
        } else if (std::regex_match(line, match, field)) {
            entry->fields[match[1]] = match[2];
        }
    }
    // The type index at the end of a field: "node* (0x1007)", or alone: "0x1024".
    const auto index_of = [](const std::string& text) {
        // The last "(0x" is the one that counts, as a type's own name may hold parentheses. stoul
        // stops at the closing one, so "node* (0x1007)" gives 0x1007.
        const std::size_t open = text.rfind("(0x");
        return std::stoul(open == std::string::npos ? text : text.substr(open + 1), nullptr, 16);
    };
    std::map<std::string, std::string> layouts;
    for (const auto& [index, record] : entries) {
        const std::string kind = record.fields.count("TypeLeafKind") ? record.fields.at("TypeLeafKind") : "";
        const bool aggregate = kind.rfind("LF_STRUCTURE", 0) == 0 || kind.rfind("LF_UNION", 0) == 0;
        // The blank after LF_ENUM makes the whole word match, and not the beginning of a longer
        // one such as LF_ENUMERATE.
        if ((!aggregate && kind.rfind("LF_ENUM ", 0) != 0) || record.forward) continue;
        const std::string name = record.fields.at("Name");
        std::string text = name + " {";
        if (aggregate) text = name + " size " + record.fields.at("SizeOf") + " {";
        // The listing names the field list differently for the two: FieldList in structures and
        // unions, FieldListType in enums.
        const std::string list = aggregate ? record.fields.at("FieldList") : record.fields.at("FieldListType");
        for (const auto& member : entries[index_of(list)].members) {
            if (!aggregate) {
                text += " " + member.at("Name") + " = " + member.at("EnumValue") + ";";
                continue;
            }
            // Offsets are hexadecimal in the listing and decimal in the layouts: 0x10 becomes 16.
            text += " " + member.at("Name") + "@" + std::to_string(std::stoul(member.at("FieldOffset"), nullptr, 16));
            // A built-in type such as 0x74 has no record, so this lookup adds an empty entry,
            // which has no BitSize. Adding to a std::map during the outer loop leaves its
            // iterators valid, and an empty entry would be skipped there for lack of a kind.
            const Entry& type = entries[index_of(member.at("Type"))];
            // A bit field is a type record of its own: the member gives the byte offset and that
            // record the position and width in bits.
            if (type.fields.count("BitSize")) {
                text += ":" + type.fields.at("BitOffset") + "+" + type.fields.at("BitSize");
            }
            text += ";";
        }
        layouts[name] = text + " }";
    }
    return layouts;
}

// Must give exactly the form that dumped_layouts builds, since the two are compared as strings: no
// kind word, no member types, and no size for an enum.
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
    // For a 4-byte enum the mask is 2^32 - 1, so BLUE = -1 is written as 4294967295. Eight bytes
    // take the all-ones mask, because a shift by 64 bits is undefined.
    for (const Enumerator& enumerator : type.enumerators) {
        text += " " + enumerator.name + " = " +
                std::to_string(static_cast<std::uint64_t>(enumerator.value) & mask) + ";";
    }
    return text + " }";
}

// Checks the reader against an independent one, so that a misreading shared by the code and the
// expected strings above would still show. The test is skipped where the tool is not installed.
TEST(CodeViewReader, LayoutsAgreeWithLlvmReadobj) {
    const std::optional<std::string> readobj = find_on_path("llvm-readobj");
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
        // Whole maps are compared, so a type found by only one side fails the test as well as a
        // differing layout does.
        EXPECT_EQ(read, dumped);
    }
}

// CodeView sections built by hand: little-endian fields, zero-terminated names,
// type records padded to four bytes, symbol records and subsections.
Bytes u16(unsigned value) { return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)}; }
Bytes u32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}
// A name as the records store it; an empty one is a single zero byte.
Bytes text(const std::string& name) {
    Bytes bytes(name.begin(), name.end());
    bytes.push_back(0);
    return bytes;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes bytes;
    for (const Bytes& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}
// A type record starts with a length that counts everything after itself, the padding included.
// Each pad byte is 0xF0 plus the number of bytes left to the boundary. With three bytes of fields,
// kind and fields make 5, the length field brings this to 7, so one byte 0xF1 is added and the
// length is 6.
Bytes record(unsigned kind, const Bytes& fields) {
    Bytes bytes = cat({u16(kind), fields});
    for (unsigned pad = (4 - (bytes.size() + 2) % 4) % 4; pad > 0; --pad) bytes.push_back(0xF0 + pad);
    return cat({u16(static_cast<unsigned>(bytes.size())), bytes});
}
// A symbol record is not padded.
Bytes symbol(unsigned kind, const Bytes& fields) {
    // The length counts the kind and the fields but not itself, so a record without fields has
    // length 2.
    return cat({u16(static_cast<unsigned>(fields.size() + 2)), u16(kind), fields});
}
// The section opens with the signature 4, which puts the first record's length at byte 4 and its
// kind at byte 6. The tests on malformed sections change bytes at such fixed places.
Bytes signed_section(const std::vector<Bytes>& records) {
    Bytes bytes = u32(4);
    for (const Bytes& part : records) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}
Bytes symbol_section(const std::vector<Bytes>& symbols) {
    Bytes content;
    for (const Bytes& part : symbols) content.insert(content.end(), part.begin(), part.end());
    // After the signature comes one subsection of kind 0xF1 with its length at byte 8. That length
    // counts the symbols alone; the zeros that fill the section up to a multiple of four follow
    // outside it.
    Bytes bytes = cat({u32(4), u32(0xF1), u32(static_cast<std::uint32_t>(content.size())), content});
    while (bytes.size() % 4 != 0) bytes.push_back(0);
    return bytes;
}
// `offset` is a numeric leaf given as bytes: a value below 0x8000 is two bytes that stand for
// themselves, a larger first word names the form of the value that follows it. Thus u16(4) is 4,
// and so is 0x8000 followed by the byte 4.
Bytes member(std::uint32_t type, const Bytes& offset, const std::string& name) {
    return cat({u16(0x150D), u16(3), u32(type), offset, text(name)});
}
// The value takes the same numeric forms as a member's offset.
Bytes enumerate(const Bytes& value, const std::string& name) {
    return cat({u16(0x1502), u16(3), value, text(name)});
}
// Properties of 0x80 mark a declaration without a body, for which the field list is 0. The member
// count in front is left at 0 even for structures with members, so the reader has to take them
// from the field list `fields`.
Bytes structure(unsigned properties, std::uint32_t fields, const Bytes& size, const std::string& name) {
    return record(0x1505, cat({u16(0), u16(properties), u32(fields), u32(0), u32(0), size, text(name)}));
}
// Only the type and the name matter here; the other fields stay 0. Kind 0x1110 is a global
// procedure and 0x110F a local one. Each opens a scope that kScopeEnd has to close.
Bytes procedure_symbol(unsigned kind, std::uint32_t type, const std::string& name) {
    return symbol(kind, cat({u32(0), u32(0), u32(0), u32(0), u32(0), u32(0), u32(type), u32(0),
                             u16(0), {0}, text(name)}));
}
// Frame and register variables built here share the offset 8, so nothing but their type and order
// can tie them to a parameter.
Bytes frame_variable(std::uint32_t type, const std::string& name) {
    return symbol(0x110B, cat({u32(8), u32(type), text(name)}));
}
Bytes register_variable(std::uint32_t type, const std::string& name) {
    return symbol(0x1111, cat({u32(8), u32(type), u16(22), text(name)}));
}
// Kind 0x110C is a local variable, spelled with "static", and 0x110D a global one.
Bytes data_symbol(unsigned kind, std::uint32_t type, const std::string& name) {
    return symbol(kind, cat({u32(type), u32(0), u16(0), text(name)}));
}
// The same record closes a procedure and a block within it.
const Bytes kScopeEnd = symbol(0x0006, {});

// Owns the bytes of the two sections. An empty member means that the section is absent, not that
// it is present with size 0.
struct HandBuilt {
    Bytes types;
    Bytes symbols;
    // The sections returned point into this object, so it must outlive them and must not be
    // changed while they are in use.
    DebugSections sections() const {
        DebugSections sections;
        if (!types.empty()) sections.push_back({".debug$T", types.data(), types.size(), {}});
        if (!symbols.empty()) sections.push_back({".debug$S", symbols.data(), symbols.size(), {}});
        return sections;
    }
};

// The types of a module written the way MSVC writes them: numeric leaves of
// every width, padding inside field lists, a field list continued in another,
// a declaration met before its definition, one never defined, a base class, a
// member function; frame and register variables that name parameters.
HandBuilt msvc_style_module() {
    HandBuilt built;
    // A record's index is 0x1000 plus its place in this list, as the comments in front say.
    // Inserting one shifts the index of all that follow, both in the references between records
    // and in the symbols below. Every reference goes back to an earlier record, since one to a
    // later record is refused.
    built.types = signed_section({
        /* 0x1000 */ record(0x1203, cat({member(0x74, u16(0), "a"), {0xF2, 0xF1},
                                         member(0x70, cat({u16(0x8000), {4}}), "b"),
                                         member(0x11, cat({u16(0x8001), u16(6)}), "c"),
                                         member(0x12, cat({u16(0x8002), u16(8)}), "d"),
                                         member(0x13, cat({u16(0x8003), u32(12)}), "e"),
                                         member(0x22, cat({u16(0x8004), u32(20)}), "f"),
                                         member(0x40, cat({u16(0x8009), u32(24), u32(0)}), "g"),
                                         cat({u16(0x1510), u16(0), u32(0x74), text("nested")})})),
        /* 0x1001 */ structure(0, 0x1000, cat({u16(0x8002), u16(32)}), "leaves"),
        /* 0x1002 */ record(0x1203, cat({enumerate(cat({u16(0x8000), {0xFF}}), "MINUS_ONE"),
                                         enumerate(cat({u16(0x8001), u16(0x10000 - 300)}), "MINUS_300"),
                                         enumerate(cat({u16(0x8004), u32(0xFFFFFFFE)}), "MINUS_TWO"),
                                         enumerate(cat({u16(0x8003), u32(70000)}), "BIG")})),
        /* 0x1003 */ record(0x1507, cat({u16(4), u16(0), u32(0x74), u32(0x1002), text("signs")})),
        /* 0x1004 */ record(0x1203, member(0x74, u16(4), "second")),
        /* 0x1005 */ record(0x1203, cat({member(0x74, u16(0), "first"), u16(0x1404), u16(0), u32(0x1004)})),
        /* 0x1006 */ structure(0, 0x1005, u16(8), "continued"),
        /* 0x1007 */ structure(0x80, 0, u16(0), "later"),
        /* 0x1008 */ record(0x1002, cat({u32(0x1007), u32(0x800A)})),
        /* 0x1009 */ record(0x1203, member(0x1008, u16(0), "self")),
        /* 0x100A */ structure(0, 0x1009, u16(4), "later"),
        /* 0x100B */ structure(0x80, 0, u16(0), "missing"),
        /* 0x100C */ record(0x1002, cat({u32(0x100B), u32(0x800A)})),
        /* 0x100D */ record(0x1201, cat({u32(3), u32(0x1008), u32(0x74), u32(0x100C)})),
        /* 0x100E */ record(0x1008, cat({u32(0x74), {7, 0}, u16(3), u32(0x100D)})),
        /* 0x100F */ record(0x1201, u32(0)),
        /* 0x1010 */ record(0x1009, cat({u32(0x74), u32(0x1001), u32(0x1008), {0x0B, 0}, u16(0),
                                         u32(0x100F), u32(0)})),
        /* 0x1011 */ record(0x1503, cat({u32(0x1001), u32(0x22), u16(96), text("")})),
        /* 0x1012 */ record(0x1203, cat({u16(0x1400), u16(3), u32(0x1001), u16(0)})),
        /* 0x1013 */ structure(0, 0x1012, u16(32), "derived"),
    });
    // Three procedures in turn. The first has register variables, with a record of kind 0x1012
    // ahead of them. The second has a member function's type. The third has frame variables and a
    // nested block (0x1103), whose variable `inner` has the type of a parameter and still must not
    // be taken for one.
    built.symbols = symbol_section({
        procedure_symbol(0x1110, 0x100E, "from_registers"),
        symbol(0x1012, Bytes(26, 0)),
        register_variable(0x1008, "head"),
        register_variable(0x75, "count"),  // not the parameter's type: a local
        register_variable(0x100C, "rest"),
        kScopeEnd,
        procedure_symbol(0x110F, 0x1010, "method"),
        kScopeEnd,
        procedure_symbol(0x1110, 0x100E, "from_frame"),
        frame_variable(0x1008, "p1"),
        frame_variable(0x74, "p2"),
        symbol(0x1103, cat({u32(0), u32(0), u32(0), u32(0), u16(0), text("")})),
        frame_variable(0x74, "inner"),
        kScopeEnd,
        frame_variable(0x100C, "p3"),
        kScopeEnd,
        data_symbol(0x110C, 0x1011, "array_of_leaves"),
        data_symbol(0x110D, 0x1013, "derived_value"),
        symbol(0x1108, cat({u32(0x100A), text("later_t")})),
    });
    return built;
}

TEST(CodeViewReader, RecordsThatClangDoesNotWrite) {
    const HandBuilt built = msvc_style_module();
    const std::optional<DebugModule> module = read_codeview(built.sections());
    ASSERT_TRUE(module);
    // Variables name parameters in order as long as the types agree. In from_registers `head`
    // fits, then `count` is unsigned where an int is due, so the naming ends there: `rest` has the
    // third parameter's type and still names nothing. In from_frame the block is passed over, so
    // p3 comes third. The routine `method`, whose type is a member function's, is not listed at
    // all.
    EXPECT_EQ(routines_of(*module),
              (std::vector<std::string>{"int from_registers(struct later* head, int, struct missing*) stdcall = ",
                                        "int from_frame(struct later* p1, int p2, struct missing* p3) stdcall = "}));
    // The array record gives only its total size: 96 bytes of 32-byte elements make [3]. A
    // structure with a base class is not described, so its variable has the type "?" and "derived"
    // is absent from the layouts below.
    EXPECT_EQ(variables_of(*module), (std::vector<std::string>{"static struct leaves[3] array_of_leaves = ",
                                                               "? derived_value = "}));
    const std::map<std::string, TypeId> named = named_layouts(*module);
    std::vector<std::string> layouts;
    for (const auto& [name, id] : named) layouts.push_back(layout(*module, id));
    // "continued" gathers members from two field lists, the first of which ends in a reference to
    // the other. "later" appears once, as its declaration is left out. MINUS_TWO is stored as the
    // unsigned 0xFFFFFFFE and becomes -2 because the enum's base type is a signed 4-byte int.
    EXPECT_EQ(layouts,
              (std::vector<std::string>{
                  "struct continued size 8 { int first@0; int second@4; }",
                  "struct later size 4 { struct later* self@0; }",
                  "struct leaves size 32 { int a@0; char b@4; short c@6; long d@8; long long e@12; "
                  "unsigned long f@20; float g@24; }",
                  "enum signs size 4 { MINUS_ONE = -1; MINUS_300 = -300; MINUS_TWO = -2; BIG = 70000; }"}));
    // Follows the third parameter's pointer to its target, which no record defines, so it stays a
    // declaration.
    const Type& missing = module->types[module->types[module->routines[0].parameters[2].type].target];
    EXPECT_TRUE(missing.declaration);
    // The typedef comes from a symbol and not from a type record, and is found behind all types of
    // the type section.
    EXPECT_EQ(module->types.back().kind, TypeKind::Typedef);
    EXPECT_EQ(module->types.back().name + " = " + spelled(*module, module->types.back().target), "later_t = struct later");
}

// Built-in types that clang does not write for these targets, the pointer modes
// of built-in indices, and each calling convention of a procedure record.
TEST(CodeViewReader, BuiltInTypesPointerModesAndConventions) {
    // The hundreds digit of an index is the pointer mode: 0x0470 is a 4-byte pointer to 0x70
    // (char) and 0x0603 an 8-byte one to void. 0x0103 has a mode that is not supported and gives
    // "?". A 0 in last place means "..."; the 0 before it is just another unknown type, which
    // leaves nine parameters of ten arguments.
    const std::vector<std::uint32_t> arguments = {0x0042, 0x0008, 0x007A, 0x0032, 0x0068, 0x0470,
                                                  0x0603, 0x0103, 0x0000, 0x0000};
    Bytes list = u32(static_cast<std::uint32_t>(arguments.size()));
    for (const std::uint32_t argument : arguments) list = cat({list, u32(argument)});
    std::vector<Bytes> types = {record(0x1201, list)};
    // One procedure type is built for each of these convention bytes, in the order of the expected
    // strings; 0x02 stands for those reported as "other".
    const std::uint8_t calls[] = {0x00, 0x07, 0x04, 0x0B, 0x18, 0x02};
    std::vector<Bytes> symbols;
    for (std::uint8_t k = 0; k < std::size(calls); ++k) {
        // All procedures share the argument list 0x1000, so the type of procedure k has the index
        // 0x1001 + k.
        types.push_back(record(0x1008, cat({u32(0x74), {calls[k], 0}, u16(10), u32(0x1000)})));
        symbols.push_back(procedure_symbol(0x1110, 0x1001 + k, "f" + std::to_string(k)));
        symbols.push_back(kScopeEnd);
    }
    HandBuilt built;
    built.types = signed_section(types);
    built.symbols = symbol_section(symbols);
    const std::optional<DebugModule> module = read_codeview(built.sections());
    ASSERT_TRUE(module);
    const std::string parameters = "(long double, HRESULT, char16_t, bool32, __int8, char*, void*, ?, ?, ...)";
    EXPECT_EQ(routines_of(*module),
              (std::vector<std::string>{"int f0" + parameters + " = ", "int f1" + parameters + " stdcall = ",
                                        "int f2" + parameters + " fastcall = ", "int f3" + parameters + " thiscall = ",
                                        "int f4" + parameters + " vectorcall = ", "int f5" + parameters + " other = "}));
    std::vector<std::uint64_t> sizes;
    // Types without a description have size 0, and the "..." adds no parameter.
    for (const Parameter& parameter : module->routines[0].parameters) sizes.push_back(module->types[parameter.type].size);
    EXPECT_EQ(sizes, (std::vector<std::uint64_t>{10, 4, 2, 4, 1, 4, 8, 0, 0}));
}

// The sixteen bytes are the identifier of the PDB, followed by its age and its path.
Bytes type_server_record() {
    return record(0x1515, cat({Bytes(16, 0xAB), u32(1), text("C:\\build\\vc140.pdb")}));
}

TEST(CodeViewReader, TypesKeptInAProgramDatabase) {
    struct Case {
        const char* what;
        Bytes types;
        bool in_pdb;
    };
    // The kind of the first record decides. It counts only behind the signature 4: the same type
    // server record after the signature 1 is not reported as a PDB.
    const Case cases[] = {
        {"a type server", signed_section({type_server_record()}), true},
        {"an older type server", signed_section({record(0x1501, cat({u32(0), u32(1), text("old.pdb")}))}), true},
        {"precompiled types", signed_section({record(0x1509, cat({u32(0x1000), u32(10), u32(7), text("pch.obj")}))}), true},
        {"types of its own", signed_section({record(0x1201, u32(0))}), false},
        {"another signature", cat({u32(1), type_server_record()}), false},
        {"a signature alone", u32(4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HandBuilt built;
        built.types = c.types;
        built.symbols = symbol_section({procedure_symbol(0x1110, 0x1000, "f"), kScopeEnd});
        EXPECT_EQ(types_in_pdb(built.sections()), c.in_pdb);
        // Types that lie elsewhere are no damage: the reader gives no module and raises nothing,
        // so that a caller can tell this case from a malformed section.
        if (c.in_pdb) {
            EXPECT_FALSE(read_codeview(built.sections()));
        }
    }
    EXPECT_FALSE(types_in_pdb(debug_sections_of(read_file(fixture_path("declarations.msvc")))));
    // Without CodeView sections, be it none at all or only DWARF's .debug_info, the answer is an
    // empty result as well and not a failure.
    EXPECT_FALSE(types_in_pdb({}));
    EXPECT_FALSE(read_codeview({}));
    EXPECT_FALSE(read_codeview({{".debug_info", nullptr, 0, {}}}));
}

// Reads sections whose bytes lie in buffers of their exact size, so that a read
// past the end meets the sanitizer.
std::string failure_reading(const std::vector<std::pair<std::string, Bytes>>& sections) {
    // The buffers must live until the read below is done. The vector may move its pointers as it
    // grows, but the arrays they own stay in place, so the addresses in `debug` remain valid.
    std::vector<std::unique_ptr<std::uint8_t[]>> copies;
    DebugSections debug;
    for (const auto& [name, bytes] : sections) {
        copies.push_back(std::make_unique<std::uint8_t[]>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), copies.back().get());
        debug.push_back({name, copies.back().get(), bytes.size(), {}});
    }
    return failure_of([&] { read_codeview(debug); });
}

TEST(CodeViewReader, MalformedSectionsRaiseTheInvalidInputFailure) {
    const HandBuilt good = msvc_style_module();
    // The undamaged module has to read first; otherwise the cases built from it could fail for a
    // reason other than their own change.
    ASSERT_EQ(failure_reading({{".debug$T", good.types}, {".debug$S", good.symbols}}), "");
    // Both helpers take their bytes by value, so `good` stays whole for the next case.
    const auto cut = [](Bytes bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    const auto changed = [](Bytes bytes, std::size_t at, std::uint8_t value) {
        bytes.at(at) = value;
        return bytes;
    };
    const Bytes no_symbols = symbol_section({});
    // The first record ends inside the first member's name ("a" at 18), before its terminator.
    const std::size_t first_name = 18;
    struct Case {
        const char* what;
        Bytes types;
        Bytes symbols;
    };
    // Forty records share one field list whose member has a long name: a model
    // far larger than the input.
    std::vector<Bytes> shared = {record(0x1203, member(0x74, u16(0), std::string(60000, 'm')))};
    // Each of the forty structures would hold its own copy of the 60000-letter name: 2.4 million
    // characters from a section of little more than 60000 bytes.
    for (int k = 0; k < 40; ++k) shared.push_back(structure(0, 0x1000, u16(4), "s" + std::to_string(k)));
    // The fixed offsets follow the section layout: byte 5 is the high byte of the first type
    // record's length, byte 10 the third byte of the subsection's length, where 0x10 adds 1048576.
    // For the name without terminator the section is cut to 19 bytes and the record length set to
    // 13, so that the record ends exactly with the section and only the name is at fault.
    const Case cases[] = {
        {"a field list that records share beyond the model's bound", signed_section(shared), no_symbols},
        {"a type section cut inside a record", cut(good.types, 30), good.symbols},
        {"a type section cut before the records the symbols name", cut(good.types, 4), good.symbols},
        {"a symbol section cut inside a record", good.types, cut(good.symbols, 40)},
        {"a procedure's scope left open", good.types, symbol_section({procedure_symbol(0x1110, 0x100E, "open")})},
        {"a symbol record longer than its subsection", good.types, symbol_section({cat({u16(200), u16(0x1110)})})},
        {"a type section of another signature", changed(good.types, 0, 1), good.symbols},
        {"a symbol section of another signature", good.types, changed(good.symbols, 0, 2)},
        {"a type record longer than its section", changed(good.types, 5, 0x7F), good.symbols},
        {"a subsection longer than its section", good.types, changed(good.symbols, 10, 0x10)},
        {"a name without its terminator", changed(cut(good.types, first_name + 1), 4, first_name + 1 - 6), no_symbols},
        {"a record that names a later one",
         signed_section({record(0x1002, cat({u32(0x1001), u32(0x800A)})), record(0x1201, u32(0))}), no_symbols},
        {"a procedure whose argument list is another record",
         signed_section({record(0x1002, cat({u32(0x74), u32(0x800A)})),
                         record(0x1008, cat({u32(0x74), {0, 0}, u16(0), u32(0x1000)}))}),
         no_symbols},
        {"a real number as a size", signed_section({structure(0, 0, cat({u16(0x8005), u32(0)}), "s")}), no_symbols},
        {"a negative size", signed_section({structure(0, 0, cat({u16(0x8000), {0x80}}), "s")}), no_symbols},
        {"an array that no element count fills",
         signed_section({record(0x1503, cat({u32(0x74), u32(0x22), u16(10), text("")}))}), no_symbols},
        {"a symbol that names a type the section does not hold", signed_section({}),
         symbol_section({data_symbol(0x110D, 0x1000, "v")})},
        {"the end of a scope that is not open", signed_section({}), symbol_section({kScopeEnd})},
        {"a symbol record shorter than its kind", signed_section({}), symbol_section({u16(1), {0}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure_reading({{".debug$T", c.types}, {".debug$S", c.symbols}}), kInvalidInputMessage);
    }
    // The copies still point into `good`. Index 1 is .debug$S, as both sections are present and
    // the types come first.
    DebugSections flagged = good.sections();
    flagged[1].malformed = true;  // a relocation that names no symbol
    EXPECT_EQ(failure_of([&] { read_codeview(flagged); }), kInvalidInputMessage);
    // Two type sections would number their records over each other.
    EXPECT_EQ(failure_reading({{".debug$T", good.types}, {".debug$T", good.types}, {".debug$S", good.symbols}}),
              kInvalidInputMessage);
}

// Cuts and flipped bytes of the sections either read or raise the failure; none
// reads outside a section (the sanitizer build): at every byte of the hand-built
// module, and at every seventh byte (landing on every field alignment in turn)
// of a compiled object.
TEST(CodeViewReader, DamagedSectionsNeverReadOutside) {
    const HandBuilt built = msvc_style_module();
    const Bytes object = read_file(fixture_path("declarations.msvc"));
    std::vector<std::pair<std::string, Bytes>> compiled;
    for (const DebugSection& section : debug_sections_of(object)) {
        if (section.name == ".debug$T" || section.name == ".debug$S") {
            compiled.emplace_back(std::string(section.name), Bytes(section.data, section.data + section.size));
        }
    }
    // The loops below run over what was collected, so with no sections they would pass without
    // having tested anything.
    ASSERT_EQ(compiled.size(), 2u);
    const std::vector<std::pair<std::string, Bytes>> hand_built = {{".debug$T", built.types},
                                                                   {".debug$S", built.symbols}};
    for (const auto& [sections, stride] : {std::pair{hand_built, 1u}, std::pair{compiled, 7u}}) {
        for (std::size_t damaged = 0; damaged < sections.size(); ++damaged) {
            const Bytes& whole = sections[damaged].second;
            for (std::size_t at = 0; at < whole.size(); at += stride) {
                // Only one section is damaged at a time; the other one stays whole, so the damage
                // is also met through references between the two.
                std::vector<std::pair<std::string, Bytes>> copy = sections;
                copy[damaged].second.resize(at);
                const std::string cut = failure_reading(copy);
                // The whole section is put back before the byte is flipped, which keeps the two
                // kinds of damage apart. XOR with 0xFF changes every bit, so the byte is sure to
                // differ from the original.
                copy[damaged].second = whole;
                copy[damaged].second[at] ^= 0xFF;
                const std::string flipped = failure_reading(copy);
                // An empty result is accepted, because some damage still reads, such as a changed
                // letter in a name. Any message other than that for invalid input stops the test
                // and tells the section and the offset.
                for (const std::string& failure : {cut, flipped}) {
                    if (!failure.empty()) {
                        ASSERT_EQ(failure, kInvalidInputMessage) << sections[damaged].first << " at " << at;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace kavro::test
