// The Pascal unit of a set of modules: {$L} lines in the order given, the routines
// that close cycles, the names DLLs give (routines and data), communals shared by
// modules, static constructors and destructors, and the imports whose cells the
// code reads; each unit compiled by Free Pascal in Delphi mode.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "data/data_records.h"
#include "front/conversion.h"
#include "pascal/pascal_unit.h"
#include "support/free_pascal.h"
#include "support/omf_builder.h"

namespace kavro::test {
namespace {

// A module converted in memory for a unit, kept with what its symbols point into.
struct Converted {
    // The conversion is handed a raw pointer to these bytes, so they must stay alive and unmoved
    // for as long as the module's symbols are in use.
    Bytes input;
    std::optional<ConvertedModule> module;
    ModuleOutline outline;
    std::string messages;
};

// Converts modules one by one and collects them in `source`, ready for pascal_unit_text. The
// entries of `source` point into `converted_`, so the unit text has to be made while this object
// lives.
class UnitSet {
public:
    // The returned reference is the entry just appended. Callers set its initializer and finalizer
    // before the next add, so nothing relies on the reference outliving another push_back.
    UnitModule& add(const std::string& object_file, Bytes input) {
        Converted& converted = converted_.emplace_back();
        // The bytes move to their final place before the conversion, because InputImage takes only
        // their address and size.
        converted.input = std::move(input);
        Options options;
        EXPECT_FALSE(parse_options({"/Pset_unit.pas"}, options));
        TextSink out;
        TextSink err;
        converted.module.emplace(convert_module(
            InputImage{converted.input.data(), converted.input.size()}, object_file, options, out,
            err));
        const OutputStream& output = converted.module->output;
        // The outline is taken from the converted output up to its cursor, not from the input
        // records.
        converted.outline = outline_of(output.data(), output.cursor());
        converted.messages = err.text();
        source.modules.push_back(UnitModule{object_file, object_file, &converted.module->symbols,
                                            &converted.outline, nullptr, {}, {}});
        return source.modules.back();
    }
    // Modules are numbered from 0 in the order they were added; the index is not checked.
    const std::string& messages(std::size_t module) const { return converted_[module].messages; }

    UnitSource source{"set_unit", {}, {}, {}};

private:
    // A deque, because emplace_back leaves its existing elements where they are. A vector could
    // move them as it grows, and the symbol and outline pointers in `source` would dangle.
    std::deque<Converted> converted_;
};

// LNAMES 1 "", 2 CODE, 3 _TEXT; segment 1 is _TEXT of class CODE, 0x20 bytes.
Bytes with_code(std::initializer_list<Bytes> records) {
    // The segment definition ends in three name indexes, 3 for _TEXT, 2 for CODE and 1 for the
    // empty name, so the name list must come first.
    Bytes body = cat({record(0x96, cat({name(""), name("CODE"), name("_TEXT")})),
                      record(0x99, Bytes{0xA9, 0x20, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01})});
    // The caller's order is kept, and it matters: externals must precede the fixups that number
    // them, and each fixup must follow the data record it patches.
    for (const Bytes& r : records) body = cat({body, r});
    return module({body});
}

// Every name is placed at offset 0 of segment 1. That is enough where only the names are examined.
Bytes publics(const std::vector<std::string>& names) {
    Bytes contents = cat({index(0), index(1)});
    for (const std::string& text : names) contents = cat({contents, name(text), u32(0), index(0)});
    return record(0x91, contents);
}

// Position in the list gives the external its number, counted from 1, and import_fixup refers to
// it by that number.
Bytes externals(const std::vector<std::string>& names) {
    Bytes contents;
    for (const std::string& text : names) contents = cat({contents, name(text), index(0)});
    return record(0x8C, contents);
}

// The size is written as a single byte. OMF reads values up to 0x80 as the length itself and
// higher ones as prefixes of longer forms, so larger communals need another encoding.
Bytes communal(const std::string& text, std::uint8_t size) {
    return record(0xB0, cat({name(text), index(0), byte(0x62), byte(size)}));
}

// A segment-relative Offset32 fixup at `data_offset`, frame F5, target external `external`.
Bytes import_fixup(std::uint8_t data_offset, std::uint8_t external) {
    // The offset counts from the start of the preceding data record, not of the segment: offset 2
    // after data placed at 0x10 patches 0x12. The external is a one-byte index, so it must stay
    // below 0x80.
    return record(0x9D, {0xE4, data_offset, 0x56, external});
}

// Where no Free Pascal is found this succeeds without compiling, so the text comparisons still run
// there. A failure prints the compiler's messages along with the whole unit.
testing::AssertionResult compiles(const std::string& text) {
    if (!free_pascal_command()) return testing::AssertionSuccess();
    const PascalCompilation compilation = compile_pascal_unit("set_unit", text);
    if (compilation.status == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << compilation.messages << "\n" << text;
}

// An import by name of a routine: the ordinal is 0 and both flags are clear. The by-ordinal import
// below sets the first flag, the data imports the second.
DllImport routine(std::string output, std::string input, std::string dll, std::string export_name) {
    return DllImport{std::move(output), std::move(input), std::move(dll), std::move(export_name),
                     0, false, false};
}

TEST(UnitOfSet, LinksTheSetWithItsCyclesDllNamesAndConstructors) {
    UnitSet set;
    // zip.obj calls crc, which crc.obj after it defines; it needs malloc, which
    // nothing gives, and strlen and two data cells from msvcrt.dll.
    UnitModule& zip =
        set.add("zip.obj", with_code({publics({"_zip@4", "_zip_init", "_zip_exit"}),
                                      externals({"_crc@8", "_malloc", "_strlen",
                                                 "__imp__MessageBoxA@16", "__imp___iob"}),
                                      communal("_table", 0x10)}));
    // These are the Pascal names, without the leading underscore of the public `_zip_init`; the
    // unit declares them cdecl and calls them.
    zip.initializer = "zip_init";
    zip.finalizer = "zip_exit";
    UnitModule& crc = set.add("crc.obj", with_code({publics({"_crc@8", "?mix@@YAHHH@Z", "_crc_init"}),
                                                    externals({"_zip@4", "__imp__Beep@8", "_ord3",
                                                               "__imp___mb_cur_max"}),
                                                    communal("_table", 0x40)}));
    // No finalizer is set here, so the finalization part calls zip_exit alone.
    crc.initializer = "crc_init";
    // zip.obj and crc.obj need each other, so no order of the {$L} lines suits both. Naming crc,
    // from module 1, puts its external declaration ahead of those lines, while zip's follows them.
    set.source.cycle_routines = {CycleRoutine{1, "crc"}};
    DllImport by_ordinal{"ord3", "_ord3", "tools.dll", "", 3, true, false};
    // A data import becomes a Pointer variable filled at initialization. strlen already ties the
    // unit to msvcrt.dll, so GetModuleHandle finds it loaded.
    DllImport iob{"_iob", "__imp___iob", "msvcrt.dll", "_iob", 0, false, true};
    // No routine is imported from other.dll, so LoadLibrary must bring it in. The export name also
    // has one underscore more than the variable, which shows that the two are kept apart.
    DllImport mb_cur_max{"_mb_cur_max", "__imp___mb_cur_max", "other.dll", "__mb_cur_max", 0,
                         false, true};
    // `_malloc` is left out on purpose, so it must appear as a commented declaration.
    set.source.imports = {routine("Beep", "__imp__Beep@8", "KERNEL32.dll", "Beep"),
                          routine("MessageBoxA", "__imp__MessageBoxA@16", "USER32.dll", "MessageBoxA"),
                          iob,
                          mb_cur_max,
                          by_ordinal,
                          routine("strlen", "_strlen", "msvcrt.dll", "strlen")};
    const std::string unit = pascal_unit_text(set.source);
    // The whole text must match, spaces and order included. The communals of 0x10 and 0x40 bytes
    // merge into one array of the larger size, `_crc@8` yields two Cardinals from its 8 bytes, and
    // the decorated `?mix@@YAHHH@Z` supplies full types.
    EXPECT_EQ(unit, R"(unit set_unit;

// The routines and variables of the 2 modules linked below, converted by KAVRO. A
// declaration written as a comment needs what the modules' names do not say.

interface

var table : array[1..$40] of Byte;

procedure zip(Param1: Cardinal); stdcall; // _zip@4 (zip.obj): 4 bytes of parameters, their types and a result are not in the name
procedure crc(Param1: Cardinal; Param2: Cardinal); stdcall; // _crc@8 (crc.obj): 8 bytes of parameters, their types and a result are not in the name
function mix(Param1: Integer; Param2: Integer): Integer; cdecl;

implementation

function GetProcAddress(Module: Pointer; ProcName: PAnsiChar): Pointer; stdcall; external 'kernel32.dll' name 'GetProcAddress';
function GetModuleHandle(ModuleName: PAnsiChar): Pointer; stdcall; external 'kernel32.dll' name 'GetModuleHandleA';
function LoadLibrary(LibraryName: PAnsiChar): Pointer; stdcall; external 'kernel32.dll' name 'LoadLibraryA';

procedure crc; external;

procedure Beep; stdcall; external 'KERNEL32.dll' name 'Beep';
procedure MessageBoxA; stdcall; external 'USER32.dll' name 'MessageBoxA';
procedure ord3; external 'tools.dll' index 3;
procedure strlen; external 'msvcrt.dll' name 'strlen';

var _iob : Pointer;
var _mb_cur_max : Pointer;

{$L zip.obj}
{$L crc.obj}

// The modules call these, which this unit must declare:
//   procedure malloc(...); cdecl; -- _malloc (zip.obj): the name gives the convention, not the parameters or a result

procedure zip; external;
function mix; external;
procedure zip_init; cdecl; external;
procedure zip_exit; cdecl; external;
procedure crc_init; cdecl; external;

initialization
  _iob := GetProcAddress(GetModuleHandle('msvcrt.dll'), '_iob');
  _mb_cur_max := GetProcAddress(LoadLibrary('other.dll'), '__mb_cur_max');
  zip_init;
  crc_init;
finalization
  zip_exit;
end.
)");
    EXPECT_TRUE(compiles(unit));
}

// A module that calls Sleep through its import pointer once with CALL [__imp__Sleep@4]
// (rewritten into a direct call) and once with ADD EAX, [__imp__Sleep@4] (not): the
// code still reads the cell, so no `external` declaration serves it.
TEST(UnitOfSet, ImportWhoseCellIsReadIsNoDllRoutine) {
    // The CALL starts at 2 with its address field at 4, the ADD at 8 with its field at 10; the two
    // Sleep fixups use those offsets.
    const Bytes code = {0x90, 0x90, 0xFF, 0x15, 0, 0, 0, 0, 0x03, 0x05, 0, 0, 0, 0};
    const Bytes input = with_code({externals({"__imp__Sleep@4", "__imp__Beep@8"}),
                                   ledata32(1, 0, code), import_fixup(4, 1),
                                   import_fixup(10, 1), ledata32(1, 0x10, {0xFF, 0x15, 0, 0, 0, 0}),
                                   import_fixup(2, 2)});
    // The same object is tried with its DLLs unknown and known; only the DLL name and Beep's
    // declaration should differ.
    for (const bool with_dll : {false, true}) {
        UnitSet set;
        set.add("sleep.obj", input);
        EXPECT_NE(set.messages(0).find(
                      "KAVRO: New file offset 0x47: Import pointer reference not rewritten.\n"),
                  std::string::npos);
        if (with_dll)
            set.source.imports = {routine("Beep", "__imp__Beep@8", "KERNEL32.dll", "Beep"),
                                  routine("Sleep", "__imp__Sleep@4", "KERNEL32.dll", "Sleep")};
        const std::string unit = pascal_unit_text(set.source);
        const std::string dll = with_dll ? "'KERNEL32.dll'" : "'<dll>'";
        // The `'<dll>'` in the explanation is literal in both passes; only the GetProcAddress line
        // takes the real name. The offset 0x47 is the one the conversion message reported.
        const std::string cell_lines =
            "// The module reads the address of these imports from a cell, which an external\n"
            "// declaration cannot serve: declared `external '<dll>'`, the code would take the\n"
            "// routine's first bytes for its address. Compile the C code without\n"
            "// __declspec(dllimport) for them; or, where every reference to one reads the\n"
            "// cell, give it a Pascal variable that holds the address, as written out here.\n"
            "//   Sleep -- __imp__Sleep@4: read from the cell at 0x47\n"
            "//     var Sleep : Pointer;\n"
            "//     initialization Sleep := GetProcAddress(GetModuleHandle(" +
            dll + "), 'Sleep');\n";
        EXPECT_NE(unit.find(cell_lines), std::string::npos) << unit;
        // Beep, whose one reference was rewritten, is what it was.
        if (with_dll) {
            EXPECT_NE(unit.find("procedure Beep; stdcall; external 'KERNEL32.dll' name 'Beep';\n"),
                      std::string::npos);
        } else {
            // With no DLL known, Beep is only suggested in a comment, its two Cardinals coming
            // from the 8 in `@8`.
            EXPECT_NE(unit.find("//   procedure Beep(Param1: Cardinal; Param2: Cardinal); stdcall; "
                                "external '<dll>'; -- __imp__Beep@8"),
                      std::string::npos)
                << unit;
        }
        // The search covers comment lines too, so even a suggested declaration of Sleep as a
        // procedure fails the test.
        EXPECT_EQ(unit.find("procedure Sleep"), std::string::npos) << unit;
        EXPECT_TRUE(compiles(unit));
    }
}

}  // namespace
}  // namespace kavro::test
