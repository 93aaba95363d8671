// The DWARF reader on objects that MinGW's gcc (DWARF 2, 4 and 5) and clang
// (DWARF 4 and 5) compiled from tests/fixtures/dwarf/types.c: the model holds the
// same routines, variables and types whichever compiler and version wrote them.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "debuginfo/dwarf_reader.h"
#include "support/dwarf_fixtures.h"
#include "support/object_debug_info.h"

namespace kavro::test {
namespace {

using namespace debuginfo;

// One row of a record's expected layout, with the type given as the text neutral_spelling
// produces. The bit fields default to zero, so a row with three values also asserts that the
// member is no bit-field.
struct ExpectedMember {
    const char* name;
    std::uint64_t offset;
    const char* type;
    std::uint32_t bit_offset = 0;
    std::uint32_t bit_size = 0;
};

// Compares members by position, so the rows must stand in the order the model holds them.
void expect_members(const DebugModule& model, const Type& record, std::uint64_t size,
                    const std::vector<ExpectedMember>& expected) {
    SCOPED_TRACE(record.name);
    EXPECT_EQ(record.size, size);
    // Ends the helper before the loop could index past the shorter list. It returns from this
    // helper only, so the calling test goes on to its next record.
    ASSERT_EQ(record.members.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        const Member& member = record.members[k];
        EXPECT_EQ(member.name, expected[k].name);
        EXPECT_EQ(member.offset, expected[k].offset) << member.name;
        EXPECT_EQ(neutral_spelling(model, member.type), expected[k].type) << member.name;
        EXPECT_EQ(member.bit_offset, expected[k].bit_offset) << member.name;
        EXPECT_EQ(member.bit_size, expected[k].bit_size) << member.name;
    }
}

// Reads one fixture into model_ before each test body, so every TEST_P below states a single
// expectation that has to hold for each entry of kDwarfFixtures.
class EachFixture : public testing::TestWithParam<DwarfFixture> {
protected:
    void SetUp() override {
        object_ = dwarf_fixture(GetParam().object);
        ASSERT_FALSE(object_.empty());
        std::optional<DebugModule> read = read_dwarf(debug_sections_of(object_));
        // A fatal failure in SetUp keeps gtest from running the test body, so no test works on a
        // model that was never read.
        ASSERT_TRUE(read.has_value());
        model_ = std::move(*read);
    }
    Bytes object_;
    DebugModule model_;
};

// The suffix is built from compiler and version, for example clang_dwarf5. gtest wants these names
// unique, so a second fixture with the same pair would need something more in its name.
INSTANTIATE_TEST_SUITE_P(Compilers, EachFixture, testing::ValuesIn(kDwarfFixtures),
                         [](const testing::TestParamInfo<DwarfFixture>& info) {
                             return std::string(info.param.clang ? "clang" : "gcc") + "_dwarf" +
                                    std::to_string(info.param.version);
                         });

TEST_P(EachFixture, RecordsHoldEveryMemberAtTheOffsetTheCompilerChose) {
    const DebugModule& m = model_;
    // The offsets show the padding: f ends at 44 but d is aligned to 48, ld takes 12 bytes from 56
    // to 68, and grid takes 48 bytes from 88 to 136. The last pointer ends at 148, which rounds up
    // to 152 for 8-byte alignment.
    expect_members(m, named_type(m, "all", TypeKind::Struct), 152,
                   {{"c", 0, "char"},        {"sc", 1, "schar"},
                    {"uc", 2, "uchar"},      {"s", 4, "int16"},
                    {"us", 6, "uint16"},     {"i", 8, "int32"},
                    {"u", 12, "uint32"},     {"l", 16, "int32"},
                    {"ul", 20, "uint32"},    {"ll", 24, "int64"},
                    {"ull", 32, "uint64"},   {"f", 40, "float4"},
                    {"d", 48, "float8"},     {"ld", 56, "float12"},
                    {"b", 68, "bool1"},      {"w", 70, "typedef wchar_t"},
                    {"pc", 72, "*char"},     {"cpc", 76, "*char"},
                    {"pw", 80, "*typedef wchar_t"}, {"pv", 84, "*void"},
                    {"grid", 88, "[4][3]int32"}, {"cvp", 136, "*int32"},
                    {"rp", 140, "*int32"},   {"opaque", 144, "*struct incomplete"}});
    // The pointer's spelling stops at the record's name, so a struct that points to itself still
    // has a finite spelling.
    expect_members(m, named_type(m, "node", TypeKind::Struct), 8,
                   {{"next", 0, "*struct node"}, {"value", 4, "int32"}});
    expect_members(m, named_type(m, "number", TypeKind::Union), 8,
                   {{"i", 0, "int32"}, {"f", 0, "float4"}, {"d", 0, "float8"}});
    // The three bit-fields share the 4-byte unit at offset 0, and bit_offset counts from its
    // lowest bit: low takes bits 0 to 2, middle 3 to 7, signed_bits 8 to 14. Only 15 bits are
    // used, yet after starts behind the whole unit, at 4.
    expect_members(m, named_type(m, "flags", TypeKind::Struct), 8,
                   {{"low", 0, "uint32", 0, 3},
                    {"middle", 0, "uint32", 3, 5},
                    {"signed_bits", 0, "int32", 8, 7},
                    {"after", 4, "uchar"}});
    // Without padding the size is the plain sum 1 + 4 + 2 = 7, and i lies at the unaligned offset
    // 1.
    expect_members(m, named_type(m, "packed", TypeKind::Struct), 7,
                   {{"c", 0, "char"}, {"i", 1, "int32"}, {"s", 5, "int16"}});
    // An array without a bound is spelled with empty brackets and adds nothing to the size, so
    // data starts exactly where the record ends.
    expect_members(m, named_type(m, "flex", TypeKind::Struct), 4,
                   {{"n", 0, "int32"}, {"data", 4, "[]char"}});
    EXPECT_TRUE(named_type(m, "incomplete", TypeKind::Struct).declaration);
    // The name node belongs to both a struct and a typedef, which is why the lookup takes a kind
    // as well as a name.
    EXPECT_EQ(neutral_spelling(m, named_type(m, "node", TypeKind::Typedef).target), "struct node");
    // The array of arrays takes its size from its elements.
    const Member& grid = named_type(m, "all", TypeKind::Struct).members[20];
    // Member 20 is grid, [4][3]int32: the outer array is 4 * 3 * 4 = 48 bytes and its element, the
    // inner array, 3 * 4 = 12.
    EXPECT_EQ(m.types[grid.type].size, 48u);
    EXPECT_EQ(m.types[m.types[grid.type].target].size, 12u);
}

// BLUE and the one enumerator of mask have the same low 32 bits, so the pair fails if the reader
// treats all enumerators as signed or all as unsigned: one must give -1, the other 4294967295.
TEST_P(EachFixture, EnumeratorsKeepTheirSign) {
    const Type& color = named_type(model_, "color", TypeKind::Enum);
    EXPECT_EQ(color.size, 4u);
    ASSERT_EQ(color.enumerators.size(), 3u);
    const std::pair<const char*, std::int64_t> colors[] = {{"RED", 0}, {"GREEN", 5}, {"BLUE", -1}};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(color.enumerators[k].name, colors[k].first);
        EXPECT_EQ(color.enumerators[k].value, colors[k].second);
    }
    const Type& mask = named_type(model_, "mask", TypeKind::Enum);
    ASSERT_EQ(mask.enumerators.size(), 1u);
    EXPECT_EQ(mask.enumerators[0].value, 0xFFFFFFFF);
}

TEST_P(EachFixture, FunctionPointerTypesKeepTheirSignature) {
    const Type& compare = named_type(model_, "compare_fn", TypeKind::Typedef);
    EXPECT_EQ(neutral_spelling(model_, compare.target), "*fn(*void,*void):int32");
    const Type& callback = named_type(model_, "callback_fn", TypeKind::Typedef);
    // The typedef leads to a pointer and the pointer to the function type, so the convention is
    // found two steps from the typedef.
    const Type& pointer = model_.types[callback.target];
    EXPECT_EQ(neutral_spelling(model_, callback.target), "*fn(int32):void");
    EXPECT_EQ(model_.types[compare.target].size, 4u);
    // gcc states no convention for a function type; clang does.
    if (GetParam().clang) {
        EXPECT_EQ(model_.types[pointer.target].convention, Convention::Stdcall);
    }
    // Checked for both compilers: where the function type states no convention, the model is
    // expected to hold Cdecl.
    EXPECT_EQ(model_.types[model_.types[compare.target].target].convention, Convention::Cdecl);
}

TEST_P(EachFixture, RoutinesTheModuleDefinesWithTheirSignatureAndConvention) {
    struct ExpectedRoutine {
        const char* name;
        const char* signature;  // parameters and result, spelled
        Convention convention;
        bool external;
        bool variadic;
    };
    const ExpectedRoutine expected[] = {
        {"sum", "n:int32 -> int32", Convention::Cdecl, true, true},
        {"make_pair", "a:int32 b:int32 -> struct pair", Convention::Cdecl, true, false},
        {"scale", "x:float12 -> float12", Convention::Cdecl, true, false},
        {"win_api", "a:int32 b:int16 -> int32", Convention::Stdcall, true, false},
        {"fast_call", "a:int32 b:int32 -> int32", Convention::Fastcall, true, false},
        {"hidden", "x:int32 -> int32", Convention::Cdecl, false, false},
        {"use_quiet", " -> *int32", Convention::Cdecl, true, false},
        {"use_all",
         "a:*struct all n:*typedef node u:*union number f:*struct flags c:enum color "
         "cmp:typedef compare_fn p:*struct packed fl:*struct flex m:enum mask cb:typedef callback_fn "
         "-> int32",
         Convention::Cdecl, true, false},
    };
    // The loop below finds a routine that is missing; this count finds one too many, such as a
    // routine the module only declares.
    EXPECT_EQ(model_.routines.size(), std::size(expected));
    for (const ExpectedRoutine& routine : expected) {
        SCOPED_TRACE(routine.name);
        const Routine* found = find_routine(model_, routine.name);
        ASSERT_NE(found, nullptr);
        std::string signature;
        // Builds "name:type" items separated by spaces, then the result: make_pair gives "a:int32
        // b:int32 -> struct pair". With no parameters the text starts with the space before the
        // arrow, as in the use_quiet row.
        for (const Parameter& parameter : found->parameters)
            signature += (signature.empty() ? "" : " ") + parameter.name + ":" + neutral_spelling(model_, parameter.type);
        signature += " -> " + neutral_spelling(model_, found->result);
        EXPECT_EQ(signature, routine.signature);
        EXPECT_EQ(found->convention, routine.convention);
        EXPECT_EQ(found->external, routine.external);
        EXPECT_EQ(found->variadic, routine.variadic);
    }
}

TEST_P(EachFixture, VariablesTheModuleDefines) {
    std::vector<std::string> variables;
    for (const Variable& variable : model_.variables)
        variables.push_back(variable.name + ":" + neutral_spelling(model_, variable.type) +
                            (variable.external ? "" : " static"));
    // Sorted so that the comparison does not depend on the order in which a compiler wrote the
    // variables.
    std::sort(variables.begin(), variables.end());
    EXPECT_EQ(variables, (std::vector<std::string>{"counter:int32", "quiet:int32 static"}));
}

TEST_P(EachFixture, QualifiersAreDroppedAndPointersShared) {
    // `const char *` and `char *` are one type, as are `const volatile int *` and `int *`.
    const Type& all = named_type(model_, "all", TypeKind::Struct);
    // These are indices into the model's types, so equality means one shared entry, which is
    // stricter than equal spellings. Members 16 and 17 are pc and cpc, 21 and 22 are cvp and rp; a
    // member added before them in the record shifts these numbers.
    EXPECT_EQ(all.members[16].type, all.members[17].type);
    EXPECT_EQ(all.members[21].type, all.members[22].type);
}

// A C++ method and static member defined outside their class take their names
// and types from the declarations inside it.
TEST(DwarfReader, DefinitionsTakeWhatTheirDeclarationsSay) {
    for (const char* object : {"members.gcc.obj", "members.clang.obj"}) {
        SCOPED_TRACE(object);
        const Bytes bytes = dwarf_fixture(object);
        const std::optional<DebugModule> model = read_dwarf(debug_sections_of(bytes));
        ASSERT_TRUE(model.has_value());
        const Routine* sum = find_routine(*model, "sum");
        ASSERT_NE(sum, nullptr);
        // The plain name carries no scope; namespace and class appear only in the linkage name.
        EXPECT_EQ(sum->linkage_name, "_ZNK6shapes5Point3sumEv");
        EXPECT_TRUE(sum->external);
        EXPECT_EQ(neutral_spelling(*model, sum->result), "int32");
        ASSERT_EQ(sum->parameters.size(), 1u);  // this
        // The K in the linkage name marks a const method, yet the pointer is spelled without const
        // because the model drops qualifiers.
        EXPECT_EQ(neutral_spelling(*model, sum->parameters[0].type), "*struct Point");
        ASSERT_NE(find_routine(*model, "plain"), nullptr);
        EXPECT_EQ(find_routine(*model, "plain")->linkage_name, "");
        ASSERT_EQ(model->variables.size(), 1u);
        const Variable& count = model->variables[0];
        EXPECT_EQ(count.name, "count");
        EXPECT_EQ(count.linkage_name, "_ZN6shapes5Point5countE");
        EXPECT_EQ(neutral_spelling(*model, count.type), "int32");
        EXPECT_TRUE(count.external);
        // The static member has no place in the record.
        EXPECT_EQ(named_type(*model, "Point", TypeKind::Struct).members.size(), 2u);
    }
}

TEST(DwarfReader, AnObjectWithoutDebugInfoGivesNothing) {
    // No value means there is no DWARF to read, which differs from a model that is present but
    // empty, as checked at the end of this test.
    EXPECT_FALSE(read_dwarf({}).has_value());
    const std::uint8_t bytes[] = {0};
    // A section under another name does not count as DWARF, even though it holds a byte.
    EXPECT_FALSE(read_dwarf({DebugSection{".debug$S", bytes, 1, {}, false}}).has_value());
    // A .debug_info without units describes nothing.
    const std::optional<DebugModule> empty = read_dwarf({DebugSection{".debug_info", bytes, 0, {}, false}});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->routines.empty());
}

}  // namespace
}  // namespace kavro::test
