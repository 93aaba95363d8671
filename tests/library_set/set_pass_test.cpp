// The pass over a set's symbols and what the conversion of each module makes of
// its plan: the {$L} order and the routines that close cycles, the copy of each
// COMDAT that is kept, local publics that take new names, publics of one name in
// two modules, members of libraries that join, and the names DLLs give.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coff/refusals.h"
#include "front/set_conversion.h"
#include "library_set/set_plan.h"
#include "support/archive_builder.h"
#include "support/omf_builder.h"

namespace kavro::test {
namespace {

// Segment 1 is code, segment 2 data.
const Bytes kLnames =
    record(0x96, cat({name(""), name("_TEXT"), name("CODE"), name("_DATA"), name("DATA")}));
// Each SEGDEF gives a length of 16 bytes, then the LNAMES indexes of its name, class and overlay.
// Indexes 2, 3 and 1 make _TEXT of class CODE, and 4, 5 and 1 make _DATA of class DATA, so kLnames
// must keep its order.
const Bytes kSegments = cat({record(0x99, {0x69, 0x10, 0x00, 0x00, 0x00, 0x02, 0x03, 0x01}),
                             record(0x99, {0x69, 0x10, 0x00, 0x00, 0x00, 0x04, 0x05, 0x01})});

// The fields are group index, segment index, counted name, 32-bit offset and type index. Each
// symbol lies at offset 0 of its segment, so only the segment tells a routine from a variable.
// Type 0x91 makes the name public to other modules; 0xB7 has the same layout but keeps it local to
// its module.
Bytes pubdef(std::uint16_t segment, const std::string& symbol, std::uint8_t type = 0x91) {
    return record(type, cat({index(0), index(segment), name(symbol), u32(0), index(0)}));
}
Bytes code(const std::string& symbol) { return pubdef(1, symbol); }
Bytes data(const std::string& symbol) { return pubdef(2, symbol); }
// Type 0x8C is an ordinary external; 0xB4 has the same layout but refers to a local public of the
// same module.
Bytes extdef(const std::string& symbol, std::uint8_t type = 0x8C) {
    return record(type, cat({name(symbol), index(0)}));
}
// Sixteen NOPs at offset 0 fill segment 1 to the length its SEGDEF gives. They also fix where
// further code can go: offset 0x10.
const Bytes kCodeBytes = record(0xA1, cat({index(1), u32(0), Bytes(16, 0x90)}));

// The caller's records come after the names and segments they refer to by index, and before the
// code and the closing MODEND. An LNAMES record among them continues the numbering of kLnames, so
// its first name gets index 6.
Bytes set_module(const std::string& file, std::initializer_list<Bytes> records) {
    Bytes body = cat({record(0x80, name(file)), kLnames, kSegments});
    for (const Bytes& r : records) body.insert(body.end(), r.begin(), r.end());
    return cat({body, kCodeBytes, record(0x8A, Bytes{0x00})});
}

// Runs the planning step alone, without converting, so that a test can look at the order and the
// messages directly. The inputs hold pointers into the bytes of the given files, which therefore
// have to live while plan_set reads them.
SetPlan plan_of(const std::vector<InMemoryFile>& modules, const std::vector<InMemoryFile>& libraries = {}) {
    SetInputs inputs;
    for (const InMemoryFile& m : modules)
        inputs.modules.push_back(SetSource{m.name, base_name_of(m.name), m.bytes.data(), m.bytes.size()});
    for (const InMemoryFile& l : libraries)
        inputs.libraries.push_back(LibrarySource{l.name, l.bytes.data(), l.bytes.size()});
    return plan_set(inputs);
}

std::string all_messages(const SetPlan& plan) {
    std::string text;
    for (const std::string& m : plan.messages) text += m;
    return text;
}

// Returns a reference into the outcome, so the outcome must outlive it. EXPECT_NE does not stop
// the function, so an output that is not there is reported as a failure and then stands as empty
// bytes, which lets the caller's other checks run.
const Bytes& output_of(const SetOutcome& outcome, const std::string& file) {
    const auto found = std::find_if(outcome.outputs.begin(), outcome.outputs.end(),
                                    [&](const InMemoryFile& f) { return f.name == file; });
    EXPECT_NE(found, outcome.outputs.end()) << file;
    static const Bytes kNone;
    return found == outcome.outputs.end() ? kNone : found->bytes;
}

// Looks for the bytes at any offset, without parsing records. Callers therefore search for a
// counted name, whose length byte keeps a longer name from matching, or for a whole record with
// its length and checksum.
bool holds(const Bytes& module, const Bytes& part) {
    return std::search(module.begin(), module.end(), part.begin(), part.end()) != module.end();
}

// Each module goes after the modules whose publics it uses; routines that an
// earlier module takes from a later one are declared before the first {$L}.
TEST(SetPass, LinkOrderFollowsTheUsesOfPublics) {
    const struct {
        const char* what;
        Bytes a;
        Bytes b;
        // Indexes into the modules as given, in the order of their {$L} lines: {1, 0} puts b.obj
        // before a.obj.
        std::vector<std::uint32_t> order;
        std::vector<std::string> cycle_routines;
        std::string messages;
    } cases[] = {
        {"a calls b", set_module("a", {code("_fa"), extdef("_fb")}), set_module("b", {code("_fb")}),
         {1, 0}, {}, ""},
        {"b calls a", set_module("a", {code("_fa")}), set_module("b", {code("_fb"), extdef("_fa")}),
         {0, 1}, {}, ""},
        {"routines both ways", set_module("a", {code("_fa"), extdef("_fb")}),
         set_module("b", {code("_fb"), extdef("_fa")}), {0, 1}, {"_fb"}, ""},
        {"data one way, a routine back", set_module("a", {code("_fa"), extdef("_vb")}),
         set_module("b", {data("_vb"), extdef("_fa")}), {1, 0}, {"_fa"}, ""},
        {"data both ways", set_module("a", {data("_va"), extdef("_vb")}),
         set_module("b", {data("_vb"), extdef("_va")}), {0, 1}, {},
         "KAVRO: \"a.obj\" and \"b.obj\" use each other's data; no order of {$L} lines links "
         "them.\n"},
    };
    // When routines are used both ways the given order stays, and _fb, which a.obj takes from the
    // later b.obj, has to be declared. With data one way, b.obj must come first for _vb, so the
    // routine that needs declaring is _fa instead. With data both ways no routine is listed, and
    // the message takes its place.
    for (const auto& c : cases) {
        const SetPlan plan = plan_of({{"a.obj", c.a}, {"b.obj", c.b}});
        EXPECT_EQ(plan.link_order, c.order) << c.what;
        std::vector<std::string> routines;
        for (const CycleName& routine : plan.cycle_routines) routines.emplace_back(routine.name);
        EXPECT_EQ(routines, c.cycle_routines) << c.what;
        EXPECT_EQ(all_messages(plan), c.messages) << c.what;
    }
}

// Here a.obj takes _vc from c.obj, c.obj takes _vb from b.obj, and b.obj takes _va from a.obj. The
// message follows that chain, a, c, b, and not the order of input.
TEST(SetPass, DataCycleNamesEveryModuleInOrder) {
    const SetPlan plan = plan_of({{"a.obj", set_module("a", {data("_va"), extdef("_vc")})},
                                  {"b.obj", set_module("b", {data("_vb"), extdef("_va")})},
                                  {"c.obj", set_module("c", {data("_vc"), extdef("_vb")})}});
    EXPECT_EQ(all_messages(plan),
              "KAVRO: \"a.obj\", \"c.obj\" and \"b.obj\" use each other's data; no order of {$L} "
              "lines links them.\n");
    // The cycle has no valid order, yet all three modules still get a place.
    EXPECT_EQ(plan.link_order.size(), 3u);
}

// A COMDAT of 32-bit code (allocation 3) named by LNAMES index 6.
Bytes comdat(std::uint8_t selection, const Bytes& bytes) {
    // The high four bits of the attribute byte choose how duplicates are matched and the low four
    // the allocation: pick any, 0x10, gives 0x13. Because the allocation is not 0, no group and
    // segment fields stand between the type index and the name index.
    return record(0xC3, cat({byte(0), byte(static_cast<std::uint8_t>(selection | 0x03)), byte(0),
                             u32(0), index(0), index(6), bytes}));
}

Bytes comdat_module(const std::string& file, std::uint8_t selection, const Bytes& bytes) {
    // The extra LNAMES record must come before the COMDAT, which names its symbol by index 6. The
    // EXTDEF gives the module an external of the same name, through which it can still reach the
    // routine once its own copy is dropped.
    return set_module(file, {record(0x96, name("_inline")), comdat(selection, bytes),
                             extdef("_inline")});
}

// A COMDAT that several modules define is kept in the first of the {$L} order;
// the other copies go, and their modules reach the kept one as an external.
TEST(SetPass, FirstCopyOfAComdatIsKept) {
    // MOV EAX, 1 and RET. The other body loads 2, so the two have the same six bytes of length but
    // not the same contents: enough for the same-size rule, not for the exact-match rule.
    const Bytes body = {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3};
    const Bytes other = {0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3};
    const std::string differs =
        "KAVRO: COMDAT \"_inline\" differs between \"a.obj\" and \"b.obj\"; the copy in \"a.obj\" "
        "is kept.\n";
    // A mismatch does not save the second copy: it is dropped all the same, and the message is the
    // only difference. Only selection 0x00, which allows no duplicates, leaves both copies in
    // place, and they are then reported as two publics of one name.
    const struct {
        const char* what;
        std::uint8_t selection;
        Bytes second;
        bool dropped;
        std::string message;
    } cases[] = {
        {"pick any, other bytes", 0x10, other, true, ""},
        {"same size, same size", 0x20, other, true, ""},
        {"same size, longer", 0x20, cat({other, Bytes{0x90}}), true, differs},
        {"exact match, other bytes", 0x30, other, true, differs},
        {"exact match, same bytes", 0x30, body, true, ""},
        {"no duplicates", 0x00, body, false,
         "KAVRO: Publics \"_inline\" in \"a.obj\" and \"_inline\" in \"b.obj\" both become "
         "\"inline\".\n"},
    };
    for (const auto& c : cases) {
        const SetOutcome outcome =
            convert_set_in_memory({{"a.obj", comdat_module("a", c.selection, body)},
                                   {"b.obj", comdat_module("b", c.selection, c.second)}},
                                  {}, {});
        ASSERT_EQ(outcome.status, 0) << c.what << outcome.standard_error;
        EXPECT_NE(outcome.standard_error.find(c.message), std::string::npos) << c.what;
        // A public's offset follows its name, so this finds the definition and not the EXTDEF. The
        // offset is 0x10 because the COMDAT's code is put after the 16 NOPs of the segment.
        const Bytes inline_public = cat({name("inline"), u32(0x10)});
        EXPECT_TRUE(holds(output_of(outcome, "a.obj"), inline_public)) << c.what;
        EXPECT_EQ(holds(output_of(outcome, "b.obj"), inline_public), !c.dropped) << c.what;
        EXPECT_TRUE(holds(output_of(outcome, "b.obj"), extdef("inline"))) << c.what;
        // The name alone would not show that the code went too, so the bytes of the second copy
        // are looked for as well.
        EXPECT_EQ(holds(output_of(outcome, "b.obj"), c.second), !c.dropped) << c.what;
    }
}

// Local publics of one name: every module after the first gives its own, and its
// local references to it, a name no module uses.
TEST(SetPass, LocalPublicsOfOneNameAreRenamed) {
    const auto with_local = [](const std::string& file) {
        return set_module(file, {pubdef(1, "helper", 0xB7), extdef("helper", 0xB4)});
    };
    // A new name is the old one with the base name of the module added, which gives helper_b for
    // lib/b.obj. For c/c.obj that would be helper_c, but c.obj already has a public of that name,
    // so a 2 is added.
    const SetOutcome outcome = convert_set_in_memory(
        {{"a.obj", with_local("a")}, {"lib/b.obj", with_local("b")},
         {"c.obj", set_module("c", {code("helper_c")})}, {"c/c.obj", with_local("c")}},
        {}, {});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find(
                  "KAVRO: Local public \"helper\" of \"lib/b.obj\" is renamed \"helper_b\"; "
                  "\"a.obj\" has one of that name.\n"),
              std::string::npos);
    EXPECT_NE(outcome.standard_error.find("is renamed \"helper_c2\""), std::string::npos);
    const Bytes& b = output_of(outcome, "b.obj");
    EXPECT_TRUE(holds(b, cat({name("helper_b"), u32(0)})));
    // The reference goes in as a local external, 0xB4, and is expected back as an ordinary one,
    // 0x8C, with the same new name as the public.
    EXPECT_TRUE(holds(b, extdef("helper_b")));
    // The counted name starts with length 6, while helper_b starts with 8, so the new name does
    // not match here.
    EXPECT_FALSE(holds(b, name("helper")));
    EXPECT_TRUE(holds(output_of(outcome, "a.obj"), extdef("helper")));
}

// Undecoration takes the underscore from _func, which makes it equal to the func of the other
// module. This is only told, under the line of the second module: the status stays 0.
TEST(SetPass, PublicsOfOneOutputNameInTwoModulesAreTold) {
    const SetOutcome outcome = convert_set_in_memory(
        {{"a.obj", set_module("a", {code("_func")})}, {"b.obj", set_module("b", {code("func")})}}, {},
        {});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_NE(outcome.standard_error.find(
                  "Converting \"b.obj\" to \"b.obj\"\nKAVRO: Publics \"_func\" in \"a.obj\" and \"func\" "
                  "in \"b.obj\" both become \"func\".\n"),
              std::string::npos)
        << outcome.standard_error;
}

// A member of an import library given as a module says what it is, as it does
// when converted alone.
TEST(SetPass, ShortImportGivenAsAModuleIsRefusedWithItsDll) {
    // The zeros are appended as characters, because one inside a literal would end the string
    // there. Symbol, DLL and two zeros make 8 + 12 + 2 = 22 bytes, the size the header has to
    // give.
    const std::string strings = std::string("_Sleep@4") + '\0' + "KERNEL32.dll" + '\0';
    const Bytes import = cat({u16(0), u16(0xFFFF), u16(0), u16(0x014C), u32(0),
                              u32(static_cast<std::uint32_t>(strings.size())), u16(1), u16(3 << 2),
                              Bytes(strings.begin(), strings.end())});
    const SetOutcome outcome =
        convert_set_in_memory({{"a.obj", set_module("a", {code("_fa")})}, {"k.obj", import}}, {}, {});
    const std::string message = coff::import_member_message("KERNEL32.dll");
    // A refused conversion returns the length of its message as the status.
    EXPECT_EQ(outcome.status, static_cast<int>(message.size()));
    EXPECT_NE(outcome.standard_error.find(message), std::string::npos) << outcome.standard_error;
}

TEST(SetPass, LinkerLimitLinesNameTheirModule) {
    // This module has its own two names: SEGDEF indexes 2 and 1 make segment XSEG of class CODE.
    // The class is a usual one, so it is the segment name that brings the message.
    const Bytes odd = cat({record(0x80, name("odd")), record(0x96, cat({name("CODE"), name("XSEG")})),
                           record(0x99, {0xA9, 0x04, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01}),
                           record(0x8A, Bytes{0x00})});
    const SetOutcome outcome =
        convert_set_in_memory({{"a.obj", set_module("a", {code("_fa")})}, {"odd.obj", odd}}, {}, {});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    const std::string line =
        "KAVRO: The Delphi linker ignores segment \"XSEG\" of \"odd.obj\": rename it with /CL (for "
        "example to _TEXT, _DATA or _BSS).\n";
    // Compares the end of the text, so the line has to be the last one printed.
    EXPECT_EQ(outcome.standard_error.substr(outcome.standard_error.size() - line.size()), line);
}

// Libraries are searched in their order until no member joins; a name that
// nothing defines is told once, for the first module that needs it.
TEST(SetPass, LibraryMembersJoinAsALinkerSearches) {
    const Bytes first = ar_archive({{"x.o", set_module("x", {code("_x"), extdef("_y")}), {"_x"}},
                                    {"z.o", set_module("z", {code("_z"), extdef("_w")}), {"_z"}},
                                    {"unused.o", set_module("u", {code("_u")}), {"_u"}}});
    const Bytes second = ar_archive({{"y.o", set_module("y", {code("_y"), extdef("_z"), extdef("_w")}),
                                      {"_y"}}});
    // _x brings in x.o, which needs _y; z.o is passed over, as nothing needs _z yet. Then y.o
    // joins from the second library and needs _z, so the first is searched again and z.o joins.
    // Nothing needs _u, so unused.o stays out.
    const SetOutcome outcome = convert_set_in_memory(
        {{"main.obj", set_module("main", {code("_main"), extdef("_x")})}},
        {{"first.a", first}, {"second.a", second}}, {});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    std::vector<std::string> names;
    for (const InMemoryFile& file : outcome.outputs) names.push_back(file.name);
    EXPECT_EQ(names, (std::vector<std::string>{"main.obj", "x.obj", "y.obj", "z.obj"}));
    EXPECT_NE(outcome.standard_error.find("Converting \"second.a(y.o)\" to \"y.obj\"\n"
                                          "KAVRO: Nothing defines \"_w\", which \"second.a(y.o)\" "
                                          "needs.\n"),
              std::string::npos)
        << outcome.standard_error;
    // Both y.o and z.o need _w. It is told for y.o, which joined first, and must not appear a
    // second time.
    const std::size_t told = outcome.standard_error.find("Nothing defines \"_w\"");
    EXPECT_EQ(outcome.standard_error.find("Nothing defines \"_w\"", told + 1), std::string::npos);
}

// MinGW's runtime defines import pointer cells for routines it implements: they
// keep their names, and references through them reach the routine directly.
TEST(SetPass, ImportCellsOfItsOwnKeepTheirNames) {
    const Bytes cells = set_module("cells", {code("_twice"), data("__imp__twice")});
    // Built by hand because its code needs a fixup, and a FIXUPP record applies to the data record
    // before it. The code is CALL [__imp__twice] and RET; the fixup fills the four bytes at offset
    // 2 with the address of external 1.
    const Bytes caller = cat({record(0x80, name("caller")), kLnames, kSegments, code("_caller"),
                              extdef("__imp__twice"),
                              record(0xA1, cat({index(1), u32(0), Bytes{0xFF, 0x15, 0, 0, 0, 0, 0xC3}})),
                              record(0x9D, Bytes{0xE4, 0x02, 0x56, 0x01}), record(0x8A, Bytes{0x00})});
    const SetOutcome outcome =
        convert_set_in_memory({{"cells.obj", cells}, {"caller.obj", caller}}, {}, {});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_error.find("both become"), std::string::npos) << outcome.standard_error;
    EXPECT_TRUE(holds(output_of(outcome, "cells.obj"), cat({name("__imp__twice"), u32(0)})));
    // The indirect call FF 15 with its address takes six bytes. A direct call E8 takes five, so
    // the prefix 36 fills the sixth and nothing after it moves.
    EXPECT_TRUE(holds(output_of(outcome, "caller.obj"), Bytes{0x36, 0xE8}));
    // Alone, the cell takes its routine's name.
    EXPECT_NE(convert(cells).standard_error.find("both become \"twice\""), std::string::npos);
}

// Every module of an OMF library is converted; a name /SE gives a value needs no
// definition.
TEST(SetPass, OmfLibraryMembersAndAbsoluteNames) {
    // The library is given in the place of a module, so both members are converted although
    // nothing refers to them. _limit and _none are both undefined; only _limit gets a value from
    // /SE.
    const Bytes library = omf_library({{"first", set_module("first", {code("_first"), extdef("_limit")}), {"_first"}},
                                       {"second", set_module("second", {code("_second"), extdef("_none")}), {"_second"}}});
    const SetOutcome outcome = convert_set_in_memory({{"parts.lib", library}}, {}, {"/SE_limit=16"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    ASSERT_EQ(outcome.outputs.size(), 2u);
    EXPECT_EQ(outcome.standard_error.find("_limit"), std::string::npos) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find("KAVRO: Nothing defines \"_none\", which \"parts.lib(second)\" needs."),
              std::string::npos)
        << outcome.standard_error;
}

// The short import form: 20 bytes of header, then the symbol and the DLL.
Bytes short_import(const std::string& symbol, const std::string& dll, std::uint16_t type) {
    const std::uint16_t name_type = 2;  // without the leading underscore
    // The size covers both strings and their zeros: 5 + 10 + 2 = 17 for _puts and msvcrt.dll. The
    // low two bits of the last field hold the import type, 0 for code and 1 for data, and the name
    // type starts at bit 2, so _puts gets 8 and __iob gets 9.
    return cat({u16(0), u16(0xFFFF), u16(0), u16(0x14C), u32(0),
                u32(static_cast<std::uint32_t>(symbol.size() + dll.size() + 2)), u16(0),
                u16(static_cast<std::uint16_t>(type | (name_type << 2))),
                Bytes(symbol.begin(), symbol.end()), byte(0), Bytes(dll.begin(), dll.end()),
                byte(0)});
}

// A routine a DLL gives is declared as one; data stays a read of its cell, so
// the load through its import pointer is not rewritten.
TEST(SetPass, ImportsGiveRoutinesAndData) {
    // The member for data offers only its __imp_ cell, while the one for the routine offers the
    // plain name too.
    const Bytes library = ar_archive({{"puts.o", short_import("_puts", "msvcrt.dll", 0), {"_puts", "__imp__puts"}},
                                      {"iob.o", short_import("__iob", "msvcrt.dll", 1), {"__imp___iob"}}});
    // MOV EAX, [__imp___iob]; CALL [__imp__puts]
    const Bytes main = cat({record(0x80, name("main")), kLnames, kSegments, code("_main"),
                            extdef("__imp___iob"), extdef("__imp__puts"),
                            record(0xA1, cat({index(1), u32(0), Bytes{0xA1, 0, 0, 0, 0, 0xFF, 0x15, 0, 0, 0, 0, 0xC3}})),
                            record(0x9D, Bytes{0xE4, 0x01, 0x56, 0x01, 0xE4, 0x07, 0x56, 0x02}),
                            record(0x8A, Bytes{0x00})});
    const SetOutcome outcome =
        convert_set_in_memory({{"main.obj", main}}, {{"libmsvcrt.a", library}}, {"/Pcrt.pas"});
    ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
    const Bytes& out = output_of(outcome, "main.obj");
    // The fixups are at offset 1 for the load and at 7 for the call, whose instruction starts at
    // 5. The load keeps its opcode A1, and only the call after it becomes the direct form 36 E8.
    EXPECT_TRUE(holds(out, Bytes{0xA1, 0, 0, 0, 0, 0x36, 0xE8})) << outcome.standard_error;
    EXPECT_EQ(outcome.standard_error.find("not rewritten"), std::string::npos);
    EXPECT_NE(outcome.pascal_unit.find("external 'msvcrt.dll' name 'puts'"), std::string::npos)
        << outcome.pascal_unit;
    EXPECT_NE(outcome.pascal_unit.find("iob : Pointer"), std::string::npos) << outcome.pascal_unit;
}

}  // namespace
}  // namespace kavro::test
