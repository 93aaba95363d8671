// The Pascal unit written for a module (/P): what it declares, checked in its
// text, and that Free Pascal in Delphi mode compiles it.
#include "pascal/pascal_unit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/free_pascal.h"
#include "support/omf_builder.h"

namespace kavro::test {
namespace {

// The file name without its extension becomes the name of the unit, so tests that use this option
// compile the text as test_unit.
constexpr const char kUnitOption[] = "/Ptest_unit.pas";

// LNAMES 1 "", 2 CODE, 3 _TEXT, 4 DATA, 5 _DATA; segment 1 is _TEXT (class CODE),
// segment 2 _DATA (class DATA).
Bytes with_segments(std::initializer_list<Bytes> records) {
    // In a segment record the attribute byte and the four-byte length 0x10 are followed by three
    // name indexes: segment, class and overlay. 3, 2, 1 therefore means _TEXT of class CODE with
    // the empty overlay name.
    Bytes body = cat(
        {record(0x96, cat({name(""), name("CODE"), name("_TEXT"), name("DATA"), name("_DATA")})),
         record(0x99, Bytes{0xA9, 0x10, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01}),
         record(0x99, Bytes{0xA9, 0x10, 0x00, 0x00, 0x00, 0x05, 0x04, 0x01})});
    // The caller's records follow the fixed ones, so the first name they add has index 6 and the
    // first segment they add is number 3. Tests below count on these numbers.
    for (const Bytes& r : records) body = cat({body, r});
    return module({body});
}

// One PUBDEF per name, in segment 1 at offset 0.
Bytes code_publics(const std::vector<std::string>& names, std::uint16_t segment = 1) {
    // The group index 0 and the segment index stand once at the head of the record; each name then
    // brings its own offset and a type index of 0.
    Bytes contents = cat({index(0), index(segment)});
    for (const std::string& text : names) contents = cat({contents, name(text), u32(0), index(0)});
    return record(0x91, contents);
}

// An external is only a name and a type index, here 0. Names may be repeated, and they are written
// in the order given.
Bytes externals(const std::vector<std::string>& names) {
    Bytes contents;
    for (const std::string& text : names) contents = cat({contents, name(text), index(0)});
    return record(0x8C, contents);
}

// Options given by the caller replace the default ones, so they must contain a /P option of their
// own or the unit stays empty. A failed conversion is recorded with its error text, and the
// function still returns what there is, because a fatal assertion cannot be used in a function
// that returns a value.
std::string unit_of(const Bytes& input, std::vector<std::string> options = {kUnitOption}) {
    const ConversionOutcome outcome = convert(input, options);
    EXPECT_EQ(outcome.status, 0) << outcome.standard_error;
    return outcome.pascal_unit;
}

// The lines of `text` that contain `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
    std::vector<std::string> found;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without a line break still counts. An empty part is found in every line,
        // blank ones included, which interface_lines uses to split text.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.find(part) != std::string::npos) found.push_back(line);
        start = end + 1;
    }
    return found;
}

// The non-empty lines between "interface" and "implementation".
std::vector<std::string> interface_lines(const std::string& unit) {
    const std::size_t start = unit.find("\ninterface\n");
    const std::size_t end = unit.find("\nimplementation\n");
    // The text returned here matches no expected list, so a unit without these two keywords shows
    // up as a readable difference.
    if (start == std::string::npos || end == std::string::npos) return {"no interface part"};
    // 11 is the length of the start marker: nine letters and the two line breaks around them. The
    // text taken ends just before the line break that opens the end marker.
    std::vector<std::string> lines = lines_with(unit.substr(start + 11, end - start - 11), "");
    std::erase(lines, "");
    return lines;
}

// Returns the compiler's messages and the whole unit with a failure, so that a test log is enough
// to find the faulty declaration.
testing::AssertionResult compiles(const std::string& unit_name, const std::string& text) {
    const PascalCompilation compilation = compile_pascal_unit(unit_name, text);
    if (compilation.status == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << compilation.status << "\n"
                                       << compilation.messages << "\n"
                                       << text;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and from a helper
// function the test would simply go on. Most tests use it after their text checks, which then run
// on machines without the compiler too.
#define SKIP_WITHOUT_FREE_PASCAL() \
    if (!free_pascal_command()) GTEST_SKIP() << kNoFreePascal

// The check itself: a sound unit passes, one with a fault does not.
TEST(PascalUnit, CompilerTellsSoundUnitsFromFaultyOnes) {
    SKIP_WITHOUT_FREE_PASCAL();
    EXPECT_TRUE(compiles("sound",
                         "unit sound;\ninterface\nprocedure x; cdecl;\n"
                         "implementation\nprocedure x; external;\nend.\n"));
    EXPECT_FALSE(compiles("faulty",
                          "unit faulty;\ninterface\nprocedure x(: Integer);\n"
                          "implementation\nend.\n"));
    // Pascal ignores case, so x and X are one identifier declared twice. The compiler must refuse
    // this for the later tests of names that differ in case to mean anything.
    EXPECT_FALSE(compiles("faulty",
                          "unit faulty;\ninterface\nprocedure x; cdecl;\n"
                          "procedure X; cdecl;\nimplementation\nend.\n"));
}

TEST(PascalUnit, CppNamesFixtureDeclaresWhatItsNamesSay) {
    const std::string unit = unit_of(read_fixture("cpp_names.obj"), {"/Pcpp_names.pas"});
    // The whole text is compared, since order and placement matter as well as wording. A
    // declaration that is commented out has no body after implementation, and log has none either
    // because it is already external in the interface. Where a C++ name cannot be shortened, ?
    // becomes q and @ becomes a: ?make@@YAXUpoint@@@Z gives qmakeaaYAXUpointaaaZ. A stdcall name
    // gives only a byte count, so _Value@4 gets one Cardinal and __imp__Beep@8 gets two.
    EXPECT_EQ(unit, R"(unit cpp_names;

// The routines and variables of cpp_names.obj, converted by KAVRO. A declaration
// written as a comment needs what the module's names do not say.

interface

function add(Param1: Integer; Param2: Integer): Integer; cdecl;
function scale(Param1: Double; Param2: Single): Double; stdcall;
procedure log(Param1: PAnsiChar); cdecl; varargs; external;
procedure copy(Param1: PAnsiChar; Param2: PAnsiChar); cdecl;
procedure swap(var Param1: Integer; var Param2: Integer); cdecl;
function fill(Param1: Pointer; Param2: Cardinal; Param3: Int64): Boolean; cdecl;
// procedure qmakeaaYAXUpointaaaZ(...); cdecl; -- ?make@@YAXUpoint@@@Z: a structure, class or union passed by value, which this unit does not write
function count: Integer; cdecl;
// area -- ?area@shape@@QAENXZ: a C++ method, which Delphi cannot call
// qq0shapeaaQAEaXZ -- ??0shape@@QAE@XZ: a C++ operator, constructor, destructor or template, which Delphi cannot call
procedure &type; cdecl;
procedure Value(Param1: Cardinal); stdcall; // _Value@4: 4 bytes of parameters, their types and a result are not in the name
// procedure value(Param1: Cardinal); stdcall; -- _value@4: the same Pascal identifier as Value above
// procedure tick(...); cdecl; -- _tick: the name gives the convention, not the parameters or a result
// fast -- @fast@8: fastcall, which Delphi cannot call
// wat -- wat_: Watcom's register convention, which Delphi cannot call
// procedure my.name; stdcall; -- _my.name@0: not a Pascal identifier: give it one with a name-change option

implementation

{$L cpp_names.obj}

// The module calls these, which this unit must declare:
//   procedure malloc(...); cdecl; -- _malloc: the name gives the convention, not the parameters or a result
//   function &helper(Param1: Integer): Integer; cdecl; -- ?helper@@YAHH@Z

// The module calls these in DLLs, which this unit must declare with the DLL
// that exports them:
//   procedure Beep(Param1: Cardinal; Param2: Cardinal); stdcall; external '<dll>'; -- __imp__Beep@8: 8 bytes of parameters, their types and a result are not in the name
//   procedure Notify(Param1: PAnsiChar); stdcall; external '<dll>'; -- __imp_?Notify@@YGXPBD@Z

function add; external;
function scale; external;
procedure copy; external;
procedure swap; external;
function fill; external;
function count; external;
procedure &type; external;
procedure Value; external;

end.
)");
}

TEST(PascalUnit, FixtureUnitsAreValidPascal) {
    SKIP_WITHOUT_FREE_PASCAL();
    for (const char* fixture : {"cpp_names", "imports", "mixed"}) {
        const std::string unit_name = std::string(fixture) + "_unit";
        // The name in the option and the name given to the compiler come from the same string,
        // because the unit's heading is taken from the option.
        const std::string unit =
            unit_of(read_fixture(std::string(fixture) + ".obj"), {"/P" + unit_name + ".pas"});
        EXPECT_TRUE(compiles(unit_name, unit)) << fixture;
    }
    const Bytes hello = read_file(std::string(KAVRO_SOURCE_DIR) + "/examples/hello.obj");
    EXPECT_TRUE(compiles("hello", unit_of(hello, {"/Phello.pas"})));
    // COFF objects that gcc and clang compiled from C and C++.
    for (const char* object : {"constructs-cpp.clang", "constructs.clang", "constructs.gcc",
                               "freestanding.clang", "freestanding.gcc"}) {
        // Each object is written under the same unit name, one after the other; the object's name
        // appears only in the failure message.
        const std::string unit = unit_of(read_fixture(std::string("coff/") + object + ".obj"),
                                         {"/Pcoff_unit.pas"});
        EXPECT_TRUE(compiles("coff_unit", unit)) << object;
    }
}

// clang's MS C++ names, as it wrote them for constructs.cpp: the types come from
// the names themselves.
TEST(PascalUnit, ClangCppObjectGivesTypedDeclarations) {
    const std::string unit =
        unit_of(read_fixture("coff/constructs-cpp.clang.obj"), {"/Pconstructs.pas"});
    // In ?distance@geo@@YAHHH@Z the letters YA stand for a cdecl function, the first H for its int
    // result and the next two for its int parameters, which gives three Integers. The name lies in
    // a namespace, so the escaped form of the full name is used. _plain_stdcall@4 is a C name and
    // says no more than 4 bytes, hence one Cardinal and a note.
    EXPECT_EQ(interface_lines(unit),
              (std::vector<std::string>{
                  "function use(Param1: Integer): Integer; cdecl;",
                  "function qdistanceageoaaYAHHHaZ(Param1: Integer; Param2: Integer): Integer; "
                  "cdecl;",
                  "function scale(Param1: Single): Single; cdecl;",
                  "procedure plain_stdcall(Param1: Cardinal); stdcall; // _plain_stdcall@4: 4 "
                  "bytes of parameters, their types and a result are not in the name",
                  "// area -- ?area@Shape@@UBEHXZ: a C++ method, which Delphi cannot call",
                  "// qq_GShapeaaUAEPAXIaZ -- ??_GShape@@UAEPAXI@Z: a C++ operator, constructor, "
                  "destructor or template, which Delphi cannot call",
              }));
}

// Both compilers' reserved words and the directives that could be taken for them.
const std::vector<std::string> kPascalWords = {
    "absolute",
    "abstract",
    "and",
    "array",
    "as",
    "asm",
    "assembler",
    "begin",
    "case",
    "cdecl",
    "class",
    "const",
    "constructor",
    "default",
    "destructor",
    "dispinterface",
    "div",
    "do",
    "downto",
    "dynamic",
    "else",
    "end",
    "except",
    "export",
    "exports",
    "external",
    "far",
    "file",
    "finalization",
    "finally",
    "for",
    "forward",
    "function",
    "goto",
    "if",
    "implementation",
    "in",
    "index",
    "inherited",
    "initialization",
    "inline",
    "interface",
    "is",
    "label",
    "library",
    "message",
    "mod",
    "name",
    "near",
    "nil",
    "not",
    "object",
    "of",
    "on",
    "operator",
    "or",
    "out",
    "overload",
    "override",
    "packed",
    "pascal",
    "private",
    "procedure",
    "program",
    "property",
    "protected",
    "public",
    "published",
    "raise",
    "read",
    "record",
    "register",
    "reintroduce",
    "repeat",
    "resourcestring",
    "result",
    "safecall",
    "self",
    "set",
    "shl",
    "shr",
    "stdcall",
    "string",
    "then",
    "threadvar",
    "to",
    "try",
    "type",
    "unit",
    "until",
    "uses",
    "var",
    "varargs",
    "virtual",
    "while",
    "with",
    "write",
    "xor",
};

TEST(PascalUnit, ReservedWordsAndDirectivesAreEscaped) {
    std::vector<std::string> names;
    // The form _word@0 is a stdcall routine without parameters, which can be declared in full.
    // Only the word itself can then keep the declaration from compiling.
    for (const std::string& word : kPascalWords) names.push_back("_" + word + "@0");
    const std::string unit = unit_of(with_segments({code_publics(names)}));
    for (const std::string word : {"begin", "name", "result"}) {
        // The space, the ampersand and the semicolon around the word keep longer names from
        // matching. Two lines are expected, first the declaration and then the body, as an escape
        // missing from either would break the unit.
        EXPECT_EQ(lines_with(unit, " &" + word + ";"),
                  (std::vector<std::string>{"procedure &" + word + "; stdcall; // _" + word +
                                                "@0: no parameters; a result is not in the name",
                                            "procedure &" + word + "; external;"}))
            << word;
    }
    SKIP_WITHOUT_FREE_PASCAL();
    // The text was compared for three words only; compiling the unit covers the whole list.
    EXPECT_TRUE(compiles("test_unit", unit));
}

TEST(PascalUnit, OneIdentifierPerNameWhateverItsCase) {
    // The first name to claim an identifier keeps it. _Foo@0 is declared, so _foo@4 is refused as
    // the same identifier and the second _Foo@0 as a repetition. ?x@@YAXXZ comes last to show that
    // a good name after the refused ones is still declared.
    const std::string unit =
        unit_of(with_segments({code_publics({"_Foo@0", "_foo@4", "_Foo@0", "_Integer@0", "_pbyte@0",
                                             "_a.b@0", "_test_UNIT@0", "?x@@YAXXZ"})}));
    // Two hyphens introduce the reason for a declaration that is commented out; notes on live
    // declarations have none, so this picks the refused names alone.
    EXPECT_EQ(lines_with(unit, "--"),
              (std::vector<std::string>{
                  "// procedure foo(Param1: Cardinal); stdcall; -- _foo@4: the same Pascal "
                  "identifier as Foo above",
                  "// procedure Foo; stdcall; -- _Foo@0: declared above under the same name",
                  "// procedure Integer; stdcall; -- _Integer@0: the name of a Pascal type this "
                  "unit uses",
                  "// procedure pbyte; stdcall; -- _pbyte@0: the name of a Pascal type this unit "
                  "uses",
                  "// procedure a.b; stdcall; -- _a.b@0: not a Pascal identifier: give it one "
                  "with a name-change option",
                  "// procedure test_UNIT; stdcall; -- _test_UNIT@0: the name of this unit",
              }));
    // A body without a declaration would not compile, so the refused names must be absent here as
    // well.
    EXPECT_EQ(lines_with(unit, "; external;"),
              (std::vector<std::string>{"procedure Foo; external;", "procedure x; external;"}));
    SKIP_WITHOUT_FREE_PASCAL();
    EXPECT_TRUE(compiles("test_unit", unit));
}

TEST(PascalUnit, VariablesAreThoseOfStandardOutput) {
    // A communal record entry is a name, a type index, a data type and a size. The size is one
    // byte here, which can hold values up to 0x80, and _counter uses that limit.
    const auto communal = [](const std::string& text, std::uint8_t size) {
        return cat({name(text), index(0), byte(0x62), byte(size)});
    };
    const Bytes input = with_segments(
        {record(0xB0, cat({communal("_counter", 0x80), communal("_type", 4), communal("_empty", 0),
                           communal("_Counter", 2), communal("_x.y", 1)}))});
    const ConversionOutcome outcome = convert(input, {kUnitOption});
    ASSERT_EQ(outcome.status, 0);
    // Standard output lists all five as they come, with type unescaped and Counter beside counter.
    // The unit has the same variables in the same order but must be valid Pascal, so it escapes
    // the one and comments out the other.
    EXPECT_EQ(outcome.standard_output,
              "var counter : array[1..$80] of Byte;\n"
              "var type : array[1..$4] of Byte;\n"
              "var empty : array[1..$0] of Byte;\n"
              "var Counter : array[1..$2] of Byte;\n"
              "var x.y : array[1..$1] of Byte;\n");
    EXPECT_EQ(lines_with(outcome.pascal_unit, "var "),
              (std::vector<std::string>{
                  "var counter : array[1..$80] of Byte;",
                  "var &type : array[1..$4] of Byte;",
                  "// var empty : array[1..$0] of Byte; -- _empty: a communal of 0 bytes, which "
                  "no Pascal array declares",
                  "// var Counter : array[1..$2] of Byte; -- _Counter: the same Pascal "
                  "identifier as counter above",
                  "// var x.y : array[1..$1] of Byte; -- _x.y: not a Pascal identifier: give it "
                  "one with a name-change option",
              }));
    // The communals are the module's externals, but the variables define them.
    EXPECT_EQ(lines_with(outcome.pascal_unit, "must declare"), std::vector<std::string>{});
    SKIP_WITHOUT_FREE_PASCAL();
    EXPECT_TRUE(compiles("test_unit", outcome.pascal_unit));
}

TEST(PascalUnit, RoutinesAreThePublicsInCode) {
    // LNAMES 6 to 8; segment 3 is CSEG of class FAR_CODE, segment 4 the 16-bit CODE16.
    const Bytes names = record(0x96, cat({name("FAR_CODE"), name("CSEG"), name("CODE16")}));
    // The indexes 7, 6, 1 name CSEG with class FAR_CODE, so the segment counts as code by its
    // class although it is not called _TEXT.
    const Bytes far_code = record(0x99, Bytes{0xA9, 0x10, 0x00, 0x00, 0x00, 0x07, 0x06, 0x01});
    // Record type 0x98 has a two-byte length where 0x99 has four, so the name index 8 follows
    // right after 0x10 0x00. The class is CODE again, which leaves 16-bit use as the reason to
    // refuse its routine.
    const Bytes code16 = record(0x98, Bytes{0x28, 0x10, 0x00, 0x08, 0x02, 0x01});
    const Bytes absolute =
        record(0x91, cat({index(0), index(0), u16(0x1234), name("_abs@0"), u32(0), index(0)}));
    // LNAMES 9 and 10 name two COMDATs: one of allocation type 3, which goes to
    // segment 1, and an explicit one in segment 3.
    const Bytes comdat_names = record(0x96, cat({name("?in_text@@YAXXZ"), name("?in_far@@YAXXZ")}));
    // Allocation type 3 stands in the second byte. The record then has no segment of its own, and
    // the name index 9 follows directly after the type index.
    const Bytes comdat_code =
        record(0xC3, cat({Bytes{0x00, 0x03, 0x00}, u32(0), index(0), index(9), Bytes{0x90}}));
    // Allocation type 0 is the explicit form: a group index of 0 and the segment index 3 come
    // between the type index and the name index 10.
    const Bytes comdat_far = record(0xC3, cat({Bytes{0x00, 0x00, 0x00}, u32(0), index(0), index(0),
                                               index(3), index(10), Bytes{0x90}}));
    // This communal has data type 2 and not the 0x62 used elsewhere; the expected interface has no
    // line for it.
    const Bytes placed_in_data = record(0xB0, cat({name("_placed"), index(0), byte(2), byte(4)}));
    const std::string unit = unit_of(with_segments(
        {names, far_code, code16, code_publics({"_text@0"}), code_publics({"_data@0"}, 2),
         code_publics({"_far@0"}, 3), code_publics({"_old@0"}, 4), absolute, comdat_names,
         comdat_code, comdat_far, placed_in_data}));
    // The list is complete, so it also proves what is left out: _data@0, _abs@0 and _placed leave
    // no trace, while the 16-bit routine leaves a comment with its reason. The COMDATs come after
    // the ordinary publics.
    EXPECT_EQ(interface_lines(unit),
              (std::vector<std::string>{
                  "procedure text; stdcall; // _text@0: no parameters; a result is not in the name",
                  "procedure &far; stdcall; // _far@0: no parameters; a result is not in the name",
                  "// old -- _old@0: 16-bit code, which Delphi cannot call",
                  "procedure in_text; cdecl;",
                  "procedure in_far; cdecl;",
              }));
    EXPECT_EQ(
        lines_with(unit, "; external;"),
        (std::vector<std::string>{"procedure text; external;", "procedure &far; external;",
                                  "procedure in_text; external;", "procedure in_far; external;"}));
    SKIP_WITHOUT_FREE_PASCAL();
    EXPECT_TRUE(compiles("test_unit", unit));
}

TEST(PascalUnit, ListsWhatTheModuleNeedsFromPascal) {
    const Bytes communal = record(0xB0, cat({name("_shared"), index(0), byte(0x62), byte(8)}));
    // The name record comes first so that ?cpp@@YAHH@Z gets index 6, which the 0xBC record refers
    // to. The externals hold names that need no line of their own: _own@0 is defined by the
    // module, _shared is a communal, _printf comes twice, and _Sleep@4 is also there as an import.
    const Bytes input = with_segments(
        {record(0x96, name("?cpp@@YAHH@Z")), code_publics({"_own@0"}),
         externals({"_printf", "_own@0", "__imp__Sleep@4", "_Sleep@4", "_printf", "_shared"}),
         record(0xBC, cat({index(6), index(0)})), communal, externals({"@fast@4"})});
    const std::string unit = unit_of(input);
    // The three spaces after the slashes mark the entries and leave out the headings above them.
    // Routines to be declared come first and DLL imports last, so Sleep follows cpp and fast
    // although its record came earlier.
    EXPECT_EQ(lines_with(unit, "//   "),
              (std::vector<std::string>{
                  "//   procedure printf(...); cdecl; -- _printf: the name gives the convention, "
                  "not the parameters or a result",
                  "//   function cpp(Param1: Integer): Integer; cdecl; -- ?cpp@@YAHH@Z",
                  "//   fast -- @fast@4: fastcall, which Delphi cannot call",
                  "//   procedure Sleep(Param1: Cardinal); stdcall; external '<dll>'; -- "
                  "__imp__Sleep@4: 4 bytes of parameters, their types and a result are not in "
                  "the name",
              }));
    SKIP_WITHOUT_FREE_PASCAL();
    EXPECT_TRUE(compiles("test_unit", unit));
}

TEST(PascalUnit, WrittenOnlyWhenAskedForAndTheConversionSucceeds) {
    const Bytes input = with_segments({code_publics({"_f@0"})});
    EXPECT_EQ(convert(input).pascal_unit, "");
    EXPECT_NE(convert(input, {kUnitOption}).pascal_unit, "");
    // The byte 0x05 announces a name of five characters and nothing follows. The public before it
    // has already been read by then, so this shows that a late failure leaves no partial unit
    // behind.
    const ConversionOutcome failed =
        convert(with_segments({code_publics({"_f@0"}), record(0x8C, Bytes{0x05})}), {kUnitOption});
    EXPECT_TRUE(is_invalid_input_failure(failed));
    EXPECT_EQ(failed.pascal_unit, "");
}

TEST(PascalUnit, LinkDirectiveNamesTheObjectFile) {
    // When the object and the unit share a directory, the bare file name is enough. Otherwise the
    // output path is used just as it was given: build/out.obj for a unit in src, and out.obj in
    // the fourth case.
    const struct {
        const char* output;
        const char* unit;
        const char* linked;
    } cases[] = {
        {"out.obj", "out.pas", "out.obj"},
        {"build/out.obj", "build/Unit1.pas", "out.obj"},
        {"build/out.obj", "src/out.pas", "build/out.obj"},
        {"out.obj", "src/out.pas", "out.obj"},
        {"/abs/out.obj", "/abs/out.pas", "out.obj"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(object_file_for_unit(c.output, c.unit), c.linked) << c.output << " " << c.unit;

    // The source holds the addresses of these two empty objects, so they have to live until the
    // text has been written. Without symbols the unit still gets its link directive.
    const ModuleSymbols none;
    const ModuleOutline outline;
    UnitSource source;
    source.unit_name = "u";
    source.modules.push_back({"my module.obj", "my module.obj", &none, &outline, nullptr, {}, {}});
    // The space in the file name is what calls for the quotes; the units for names without one
    // write the directive bare, as in {$L cpp_names.obj}.
    EXPECT_EQ(lines_with(pascal_unit_text(source), "{$L"),
              std::vector<std::string>{"{$L 'my module.obj'}"});
}

}  // namespace
}  // namespace kavro::test
