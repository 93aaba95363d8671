// Pascal types and routine headings written from hand-built descriptions of a
// module, as the DWARF and CodeView readers fill them: the exact text of the
// main shapes, the headings that Pascal cannot state, and that the text is valid
// Pascal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pascal/pascal_types.h"
#include "pascal/typed_routines.h"
#include "support/free_pascal.h"

namespace kavro::test {
namespace {

using debuginfo::BaseEncoding;
using debuginfo::Convention;
using debuginfo::DebugModule;
using debuginfo::Member;
using debuginfo::Type;
using debuginfo::TypeId;
using debuginfo::TypeKind;

// A module's description built a type at a time.
struct Model {
    // A TypeId is an index into module.types, so the tests append entries and change them in place
    // but do not remove them: a removal would make the later ids name other types.
    DebugModule module;

    // The id is the index of the entry just pushed. A push can reallocate the vector, so do not
    // hold a reference to an entry across a later add; keep the id and index again.
    TypeId add(Type type) {
        module.types.push_back(std::move(type));
        return static_cast<TypeId>(module.types.size() - 1);
    }
    // Nothing is looked up first: asking twice for the same base type gives two entries with one
    // name and two ids, so a test that wants one shared type keeps its id.
    TypeId base(const char* name, BaseEncoding encoding, std::uint64_t size) {
        Type type;
        type.kind = TypeKind::Base;
        type.name = name;
        type.encoding = encoding;
        type.size = size;
        return add(type);
    }
    // Four bytes is the pointer size of the 32-bit target, and the record offsets in the tests
    // count on it. Two calls for one target give two pointer entries, which are expected to come
    // out under a single Pascal name, as Pnode does below.
    TypeId pointer(TypeId target) {
        Type type;
        type.kind = TypeKind::Pointer;
        type.target = target;
        type.size = 4;
        return add(type);
    }
    TypeId alias(const char* name, TypeId target) {
        Type type;
        type.kind = TypeKind::Typedef;
        type.name = name;
        type.target = target;
        return add(type);
    }
    TypeId record(TypeKind kind, const char* name, std::uint64_t size,
                  std::vector<Member> members) {
        Type type;
        type.kind = kind;
        type.name = name;
        type.size = size;
        type.members = std::move(members);
        return add(type);
    }
    // The total size comes from the caller and is not worked out from the count, so the two must
    // agree: four integers are count 4 and size 16. A count of 0 marks the array as flexible.
    TypeId array(TypeId element, std::uint64_t count, std::uint64_t size) {
        Type type;
        type.kind = TypeKind::Array;
        type.target = element;
        type.count = count;
        type.size = size;
        type.flexible = count == 0;
        return add(type);
    }
    TypeId enumeration(const char* name, std::uint64_t size,
                       std::vector<debuginfo::Enumerator> values) {
        Type type;
        type.kind = TypeKind::Enum;
        type.name = name;
        type.size = size;
        type.enumerators = std::move(values);
        return add(type);
    }
    // Describes the function itself. A C function pointer needs a pointer entry around it, so
    // callers write pointer(function(result, {parameters})).
    TypeId function(TypeId result, std::vector<TypeId> parameters, bool variadic = false) {
        Type type;
        type.kind = TypeKind::Function;
        type.target = result;
        type.parameters = std::move(parameters);
        type.variadic = variadic;
        return add(type);
    }
    // The linkage name, the convention and the external flag keep their defaults. A test that
    // needs another value fills a Routine by hand and pushes it itself, as is done for hidden,
    // mangled and fast.
    void routine(const char* name, TypeId result,
                 std::vector<debuginfo::Parameter> parameters, bool variadic = false) {
        debuginfo::Routine routine;
        routine.name = name;
        routine.result = result;
        routine.parameters = std::move(parameters);
        routine.variadic = variadic;
        module.routines.push_back(routine);
    }

    TypeId int_type() { return base("int", BaseEncoding::Signed, 4); }
    TypeId char_type() { return base("char", BaseEncoding::Char, 1); }
    TypeId unsigned_type() { return base("unsigned int", BaseEncoding::Unsigned, 4); }
};

// Sets neither a bit offset nor a bit size, so the member stays an ordinary field; bits() starts
// from the result and adds both.
Member field(const char* name, TypeId type, std::uint64_t offset) {
    Member member;
    member.name = name;
    member.type = type;
    member.offset = offset;
    return member;
}

// The offset is the byte where the storage unit starts, and bit_offset counts from the unit's
// lowest bit: offset 0 with bit offset 8 and size 24 is expected in the text as bits 8..31. An
// empty name makes unnamed padding bits, which the text leaves out.
Member bits(const char* name, TypeId type, std::uint64_t offset, std::uint32_t bit_offset,
            std::uint32_t bit_size) {
    Member member = field(name, type, offset);
    member.bit_offset = bit_offset;
    member.bit_size = bit_size;
    return member;
}

// Free Pascal takes the section in a unit; an i386 compiler checks the sizes.
void expect_valid_pascal(const std::string& section) {
    // Without Free Pascal the check is passed over and not failed, so the exact text comparisons
    // still run on a machine that has no compiler.
    if (!free_pascal_command()) return;
    // The section goes into the interface part, and an empty implementation completes the unit.
    // The name after "unit" is the one passed to compile_pascal_unit, because Free Pascal expects
    // a unit and its file to share a name.
    const std::string unit = "unit shapes;\n\ninterface\n\n" + section + "implementation\n\nend.\n";
    const PascalCompilation compilation = compile_pascal_unit("shapes", unit);
    EXPECT_EQ(compilation.status, 0) << compilation.messages << "\n" << unit;
}

// The type section for one parameter of each given type.
std::string section_for(const DebugModule& module, const std::vector<TypeId>& uses) {
    // One PascalTypes takes the uses in turn, so a type that two of them share is declared once.
    // The text is read after the last use, when the declarations are complete.
    PascalTypes types({"unit_name"});
    for (TypeId type : uses) {
        const PascalTypeUse use = types.use(module, type, "f_x");
        // The why string holds the reason when a type cannot be stated. The types sent through
        // this helper are expected to have a Pascal form, so a reason fails the test and is
        // printed.
        EXPECT_TRUE(use.why.empty()) << use.why;
    }
    expect_valid_pascal(types.text());
    return types.text();
}

TEST(PascalUnitTypes, SelfReferencingStructGetsItsPointerFirst) {
    Model model;
    const TypeId integer = model.int_type();
    // The record is added without members because its first field points back to it, and that
    // pointer can be described only once the record has an id.
    const TypeId node = model.record(TypeKind::Struct, "node", 8, {});
    // pointer() pushes to the same vector that is indexed on the left. Since C++17 the right side
    // of an assignment is evaluated first, so types[node] is looked up after the push and does not
    // refer to storage that was moved.
    model.module.types[node].members = {field("next", model.pointer(node), 0),
                                        field("value", integer, 4)};
    // Pascal lets ^node name a type that comes later in the same type section, while the field
    // next needs Pnode to be declared already. Hence the pointer goes before the record. A pointer
    // of 4 bytes and an integer of 4 make the checked size of 8.
    EXPECT_EQ(section_for(model.module, {model.pointer(node)}), R"({$ALIGN 8}
type
  Pnode = ^node;
  node = record
    next: Pnode; // offset 0
    value: Integer; // offset 4
  end;
  {$IF SizeOf(node) <> 8} {$MESSAGE ERROR 'node is not 8 bytes'} {$IFEND}

)");
}

// zlib's shape: a tagged struct with a typedef of its own, a pointer typedef,
// function pointer typedefs, a pointer to a struct left incomplete.
TEST(PascalUnitTypes, TypedefsKeepTheirNames) {
    Model model;
    const TypeId unsigned_int = model.unsigned_type();
    const TypeId uint = model.alias("uInt", unsigned_int);
    // The expected text has no line for this typedef: Byte is already a Pascal type, and a pointer
    // to it is written PByte.
    const TypeId byte = model.alias("Byte", model.base("unsigned char", BaseEncoding::UnsignedChar, 1));
    const TypeId voidpf = model.alias("voidpf", model.pointer(debuginfo::kVoidType));
    // The parameters of a function type carry no names here, so the declaration numbers them
    // Param1, Param2 and Param3. The pointer around the function disappears, since a Pascal
    // procedural type is itself a pointer.
    const TypeId alloc = model.alias(
        "alloc_func", model.pointer(model.function(voidpf, {voidpf, uint, uint})));
    Type hidden;
    hidden.kind = TypeKind::Struct;
    hidden.name = "internal_state";
    // An incomplete struct has no size and no members to write. The pointer to it therefore
    // becomes an untyped Pointer under its own name, with the struct's name in a comment.
    hidden.declaration = true;
    const TypeId state = model.add(hidden);
    const TypeId stream = model.record(
        TypeKind::Struct, "z_stream_s", 20,
        {field("next_in", model.pointer(byte), 0), field("avail_in", uint, 4),
         field("state", model.pointer(state), 8), field("zalloc", alloc, 12),
         field("opaque", voidpf, 16)});
    const TypeId z_stream = model.alias("z_stream", stream);
    const TypeId z_streamp = model.alias("z_streamp", model.pointer(z_stream));
    // The pointer typedef is used first and pulls in what it depends on, so z_stream still has to
    // come out ahead of z_streamp. The second use then adds no second declaration.
    EXPECT_EQ(section_for(model.module, {z_streamp, z_stream}), R"({$ALIGN 8}
type
  uInt = Cardinal;
  Pinternal_state = Pointer; // to struct internal_state, which the module leaves incomplete
  voidpf = Pointer;
  alloc_func = function(Param1: voidpf; Param2: uInt; Param3: uInt): voidpf; cdecl;
  z_stream_s = record
    next_in: PByte; // offset 0
    avail_in: uInt; // offset 4
    state: Pinternal_state; // offset 8
    zalloc: alloc_func; // offset 12
    opaque: voidpf; // offset 16
  end;
  {$IF SizeOf(z_stream_s) <> 20} {$MESSAGE ERROR 'z_stream_s is not 20 bytes'} {$IFEND}
  z_stream = z_stream_s;
  z_streamp = ^z_stream;

)");
}

TEST(PascalUnitTypes, RecordShapes) {
    Model model;
    const TypeId integer = model.int_type();
    const TypeId character = model.char_type();
    const TypeId unsigned_int = model.unsigned_type();
    const TypeId unsigned_char = model.base("unsigned char", BaseEncoding::UnsignedChar, 1);
    const TypeId single = model.base("float", BaseEncoding::Float, 4);
    const TypeId real = model.base("double", BaseEncoding::Float, 8);
    const TypeId shorts = model.base("short", BaseEncoding::Signed, 2);
    const TypeId word = model.base("unsigned short", BaseEncoding::Unsigned, 2);
    // The text leaves out what the cases have in common, the {$ALIGN 8} and type lines and the
    // closing blank line; the loop at the end puts them around it.
    struct Case {
        const char* what;
        TypeId type;
        const char* text;
    };
    // Sizes and offsets are chosen so that each case forces one layout decision. The union's
    // longest member has 6 bytes, but its integer's alignment rounds the size to 8. In flags, tail
    // at byte 1 lies inside the 4-byte unit of the bit field, so the unit shrinks to a Byte and
    // two filler bytes make up the size of 4. In header, an integer at offset 1 calls for a packed
    // record, and 1 + 4 + 2 gives 7. In pair, ordinary alignment already puts the integer at
    // offset 4.
    const Case cases[] = {
        {"a union as a variant record",
         model.record(TypeKind::Union, "value", 8,
                      {field("i", integer, 0), field("f", single, 0),
                       field("bytes", model.array(character, 6, 6), 0)}),
         R"(  value = record
    case Integer of
      0: (i: Integer);
      1: (f: Single);
      2: (bytes: array[0..5] of AnsiChar);
  end;
  {$IF SizeOf(value) <> 8} {$MESSAGE ERROR 'value is not 8 bytes'} {$IFEND}
)"},
        {"bit fields in the integer of their storage unit",
         model.record(TypeKind::Struct, "mode", 8,
                      {bits("kind", unsigned_int, 0, 0, 3), bits("ready", unsigned_int, 0, 3, 1),
                       bits("", unsigned_int, 0, 4, 4), bits("rest", unsigned_int, 0, 8, 24),
                       field("count", integer, 4)}),
         R"(  mode = record
    kind_ready_rest: Cardinal; // offset 0; bits 0..2: kind, bit 3: ready, bits 8..31: rest
    count: Integer; // offset 4
  end;
  {$IF SizeOf(mode) <> 8} {$MESSAGE ERROR 'mode is not 8 bytes'} {$IFEND}
)"},
        {"bit fields that share their unit with the next field",
         model.record(TypeKind::Struct, "flags", 4,
                      {bits("on", unsigned_int, 0, 0, 1), field("tail", unsigned_char, 1)}),
         R"(  flags = packed record
    &on: Byte; // offset 0; bit 0: on
    tail: Byte; // offset 1
    _fill: array[0..1] of Byte; // offset 2
  end;
  {$IF SizeOf(flags) <> 4} {$MESSAGE ERROR 'flags is not 4 bytes'} {$IFEND}
)"},
        {"a packed struct (pack 1)",
         model.record(TypeKind::Struct, "header", 7,
                      {field("tag", character, 0), field("length", integer, 1),
                       field("kind", shorts, 5)}),
         R"(  header = packed record
    tag: AnsiChar; // offset 0
    length: Integer; // offset 1
    kind: SmallInt; // offset 5
  end;
  {$IF SizeOf(header) <> 7} {$MESSAGE ERROR 'header is not 7 bytes'} {$IFEND}
)"},
        {"an 8-byte field, which only filler places alike",
         model.record(TypeKind::Struct, "sample", 16,
                      {field("tag", character, 0), field("value", real, 8)}),
         R"(  sample = packed record
    tag: AnsiChar; // offset 0
    _fill: array[0..6] of Byte; // offset 1
    value: Double; // offset 8
  end;
  {$IF SizeOf(sample) <> 16} {$MESSAGE ERROR 'sample is not 16 bytes'} {$IFEND}
)"},
        {"alignment padding, which needs no filler",
         model.record(TypeKind::Struct, "pair", 8,
                      {field("code", word, 0), field("size", integer, 4)}),
         R"(  pair = record
    code: Word; // offset 0
    size: Integer; // offset 4
  end;
  {$IF SizeOf(pair) <> 8} {$MESSAGE ERROR 'pair is not 8 bytes'} {$IFEND}
)"},
        {"a flexible array member and a vector field",
         model.record(TypeKind::Struct, "packet", 20,
                      {field("length", integer, 0), field("lanes", [&] {
                           // A type of unknown kind still has a size, so it can hold its place as
                           // an array of 16 bytes. It runs from offset 4 to 20, where the flexible
                           // array begins; that array adds nothing to the size and is written as a
                           // comment.
                           Type vector;
                           vector.kind = TypeKind::Unknown;
                           vector.size = 16;
                           return model.add(vector);
                       }(), 4),
                       field("data", model.array(unsigned_char, 0, 0), 20)}),
         R"(  packet = record
    length: Integer; // offset 0
    lanes: array[0..15] of Byte; // offset 4; a type with no Pascal form
    // data: array of Byte from offset 20, a flexible array member
  end;
  {$IF SizeOf(packet) <> 20} {$MESSAGE ERROR 'packet is not 20 bytes'} {$IFEND}
)"},
        {"wchar_t, a typedef in C, as WideChar",
         model.record(TypeKind::Struct, "wide", 8,
                      {field("letter", model.alias("wchar_t", word), 0),
                       field("text", model.pointer(model.alias("wchar_t", word)), 4)}),
         R"(  wide = record
    letter: WideChar; // offset 0
    text: PWideChar; // offset 4
  end;
  {$IF SizeOf(wide) <> 8} {$MESSAGE ERROR 'wide is not 8 bytes'} {$IFEND}
)"},
        {"reserved words escaped",
         model.record(TypeKind::Struct, "object", 8,
                      {field("type", integer, 0), field("end", integer, 4)}),
         R"(  &object = record
    &type: Integer; // offset 0
    &end: Integer; // offset 4
  end;
  {$IF SizeOf(&object) <> 8} {$MESSAGE ERROR 'object is not 8 bytes'} {$IFEND}
)"},
    };
    // section_for makes a new PascalTypes for each case, so the names of one record cannot clash
    // with those of another although the cases share one model.
    for (const Case& c : cases)
        EXPECT_EQ(section_for(model.module, {c.type}), std::string("{$ALIGN 8}\ntype\n") + c.text + "\n")
            << c.what;
}

TEST(PascalUnitTypes, EnumsAsEnumerationsOrConstants) {
    Model model;
    // The values are distinct and fit a signed 32-bit integer, so this one stays an enumeration.
    // They are given out of order on purpose of the expected text, which lists them ascending: -1,
    // 0, 5.
    const TypeId fits = model.enumeration("color", 4, {{"RED", 0}, {"GREEN", 5}, {"BLUE", -1}});
    // NONE and ANY share the value 0, and ALL is 4294967295, above the signed 32-bit range. The
    // expected form is an alias of Cardinal with typed constants, which keep the order of the
    // description.
    const TypeId too_wide =
        model.enumeration("mask", 4, {{"NONE", 0}, {"ALL", 0xFFFFFFFF}, {"ANY", 0}});
    EXPECT_EQ(section_for(model.module, {fits, too_wide}), R"({$ALIGN 8}
{$MINENUMSIZE 4}
type
  color = (BLUE = -1, RED = 0, GREEN = 5);
  mask = Cardinal;

const
  NONE: mask = 0;
  ALL: mask = 4294967295;
  ANY: mask = 0;

)");
}

// The types several modules of a set describe are declared once: the same name
// and layout is one type, the same name and another layout a second.
TEST(PascalUnitTypes, SetDeclaresATypeOnce) {
    // The parameter alone decides the layout. Offset 4 gives a node of 8 bytes with no gap; offset
    // 8 gives 12 bytes with a gap at 4..7, which the record must be packed and filled to
    // reproduce.
    const auto module_with_node = [](std::uint64_t value_offset) {
        Model model;
        const TypeId integer = model.int_type();
        const TypeId node = model.record(TypeKind::Struct, "node", value_offset + 4, {});
        model.module.types[node].members = {field("next", model.pointer(node), 0),
                                            field("value", integer, value_offset)};
        return model;
    };
    const Model first = module_with_node(4);
    const Model same = module_with_node(4);
    const Model other = module_with_node(8);
    PascalTypes types({});
    // The literal id follows from the order in which module_with_node adds its types: the integer,
    // the record, then the pointer. Adding another type before the pointer changes the number in
    // these three lines.
    EXPECT_EQ(types.use(first.module, 3, "f").name, "Pnode");  // 3: the pointer to node
    EXPECT_EQ(types.use(same.module, 3, "f").name, "Pnode");
    EXPECT_EQ(types.use(other.module, 3, "f").name, "Pnode_");
    const std::string text = types.text();
    EXPECT_NE(text.find("  node = record"), std::string::npos) << text;
    EXPECT_NE(text.find("  node_ = packed record"), std::string::npos) << text;
    // There are three modules but two layouts, so one renamed record is enough; a numbered third
    // name would mean that the equal layouts were not recognised as one type.
    EXPECT_EQ(text.find("node_2"), std::string::npos) << text;
}

// Descriptions that loop or point nowhere (a malformed section) give what can be said.
TEST(PascalUnitTypes, MalformedDescriptionsEndCleanly) {
    Model model;
    // The typedef's own id is not known until it has been added, so it gets a placeholder target
    // first and is then pointed at itself.
    const TypeId loop = model.alias("loop", 0);
    model.module.types[loop].target = loop;
    const TypeId inside = model.record(TypeKind::Struct, "inside", 4, {});
    // This struct holds itself by value, which no real layout can do. The use must still end and
    // give the record's name.
    model.module.types[inside].members = {field("self", inside, 0)};
    PascalTypes types({});
    EXPECT_FALSE(types.use(model.module, loop, "f").why.empty());
    EXPECT_FALSE(types.use(model.module, 999, "f").why.empty());
    EXPECT_EQ(types.use(model.module, inside, "f").name, "inside");
    // An id past the end of the types gives a reason when it is used directly, but a pointer to it
    // can still be stated as an untyped Pointer.
    EXPECT_EQ(types.use(model.module, model.pointer(999), "f").name, "Pointer");
}

// What a routine's heading says, or why there is none.
std::string heading_of(const DebugModule& module, const char* input_name) {
    PascalTypes types({});
    // The input name is the symbol as the object file spells it, with its decoration.
    // routine_named finds the description that belongs to it, and a null result is reported as
    // text so that the table can expect it.
    const debuginfo::Routine* routine = routine_named(module, input_name);
    if (routine == nullptr) return "no match";
    const RoutineSignature signature =
        typed_signature(types, module, *routine, input_name, routine->name);
    if (signature.form != SignatureForm::Typed) return "-- " + signature.note;
    std::string text = signature.result.empty() ? "procedure (" : "function (";
    // Each parameter is followed by a separator, the last one too, so the expected headings read
    // "; )". The text is for comparison and is not meant to be compiled.
    for (const Parameter& parameter : signature.parameters)
        text += parameter.name + ": " + parameter.type + "; ";
    text += ")";
    if (!signature.result.empty()) text += ": " + signature.result;
    text += "; " + signature.convention + ";";
    if (signature.varargs) text += " varargs;";
    return text;
}

TEST(PascalUnitRoutines, HeadingsFromTheDescription) {
    Model model;
    const TypeId integer = model.int_type();
    const TypeId text = model.pointer(model.char_type());
    const TypeId pair = model.record(TypeKind::Struct, "pair", 8,
                                     {field("a", integer, 0), field("b", integer, 4)});
    // pair and cell differ in size so that the table covers both struct results: the one of 8
    // bytes is refused, the one of 4 bytes is declared.
    const TypeId cell = model.record(TypeKind::Struct, "cell", 4, {field("a", integer, 0)});
    const TypeId long_double = model.base("long double", BaseEncoding::Float, 12);
    // No typedef names this function pointer, so the expected type name is made from the routine
    // and the parameter: each and visit give Teach_visit.
    const TypeId callback = model.pointer(model.function(integer, {integer}));
    model.routine("print", integer, {{"format", text}}, true);
    // The unnamed second parameter is expected as Param2, after its position. Two integers take 8
    // bytes of arguments, so the stdcall symbol _add@8 matches and _add@12 does not.
    model.routine("add", integer, {{"a", integer}, {"", integer}});
    model.routine("make_pair", pair, {{"a", integer}});
    model.routine("make_cell", cell, {{"pair", pair}});
    model.routine("ld", debuginfo::kVoidType, {{"x", long_double}});
    // type and string are reserved words and get an ampersand. The parameter words has its
    // routine's own name and gets an underscore instead.
    model.routine("words", debuginfo::kVoidType, {{"type", text}, {"string", text}, {"words", integer}});
    model.routine("each", debuginfo::kVoidType, {{"visit", callback}});
    debuginfo::Routine hidden;
    hidden.name = "hidden";
    hidden.external = false;
    model.module.routines.push_back(hidden);
    debuginfo::Routine mangled;
    mangled.name = "twice";
    // The linkage name is what has to match. The i386 symbol puts one more underscore in front of
    // it, so __Z5twicei finds the routine and _twice does not.
    mangled.linkage_name = "_Z5twicei";
    mangled.result = integer;
    mangled.parameters = {{"n", integer}};
    model.module.routines.push_back(mangled);
    debuginfo::Routine fast;
    fast.name = "quick";
    // The symbol _quick looks like cdecl, so here the refusal has to come from the description's
    // convention; for @add@8 it comes from the decoration.
    fast.convention = Convention::Fastcall;
    model.module.routines.push_back(fast);

    struct Case {
        const char* input_name;
        const char* heading;
    };
    const Case cases[] = {
        {"_print", "function (format: PAnsiChar; ): Integer; cdecl; varargs;"},
        {"_add", "function (a: Integer; Param2: Integer; ): Integer; cdecl;"},
        {"_add@8", "function (a: Integer; Param2: Integer; ): Integer; stdcall;"},
        {"_add@12", "no match"},
        {"@add@8", "-- fastcall, which Delphi cannot call"},
        {"_make_pair", "-- returns a struct of 8 bytes by value, which Delphi and C return differently"},
        {"_make_cell", "function (pair_: pair; ): cell; cdecl;"},
        {"_ld", "-- parameter x: long double of 12 bytes, which no Pascal type matches"},
        {"_words", "procedure (&type: PAnsiChar; &string: PAnsiChar; words_: Integer; ); cdecl;"},
        {"_each", "procedure (visit: Teach_visit; ); cdecl;"},
        {"_hidden", "no match"},
        {"__Z5twicei", "function (n: Integer; ): Integer; cdecl;"},
        {"_twice", "no match"},
        {"_quick", "-- fastcall, which Delphi cannot call"},
        {"?add@@YAHHH@Z", "no match"},
    };
    for (const Case& c : cases) EXPECT_EQ(heading_of(model.module, c.input_name), c.heading) << c.input_name;
}

TEST(PascalUnitRoutines, VariablesAreListedWithTheirTypes) {
    Model model;
    const TypeId integer = model.int_type();
    debuginfo::Variable counter;
    counter.name = "counter";
    counter.type = integer;
    debuginfo::Variable table;
    table.name = "table";
    // Four integers of 4 bytes make the 16 bytes given, and the bounds are written from zero as
    // 0..3.
    table.type = model.array(integer, 4, 16);
    debuginfo::Variable local;
    local.name = "local";
    // A variable that is not external has no symbol that other modules could link to, so the
    // expected list leaves it out.
    local.external = false;
    model.module.variables = {counter, table, local};
    PascalTypes types({});
    EXPECT_EQ(variable_lines(types, model.module),
              "//   counter: Integer -- _counter\n"
              "//   table: array[0..3] of Integer -- _table\n");
}

}  // namespace
}  // namespace kavro::test
