// Units written from objects that the MinGW compilers and clang compiled with -g
// from the C sources in tests/fixtures/typed: what they declare, that Free Pascal
// takes them with their size checks, that every offset and size agrees with what
// llvm-dwarfdump or llvm-readobj reads from the same object, and that a Free
// Pascal program calls a library through them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "front/set_conversion.h"
#include "support/files.h"
#include "support/free_pascal.h"
#include "support/omf_builder.h"
#include "support/programs.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

// KAVRO_SOURCE_DIR is a macro set by the build, so the fixtures are found whatever folder the
// tests run in.
const fs::path kSources = fs::path(KAVRO_SOURCE_DIR) / "tests" / "fixtures" / "typed";

// One way to compile a fixture. The codeview flag chooses both the tool that reads the object back
// and the type names to expect; the name labels failures and also names a folder, so it must be
// unique and valid in a path.
struct Producer {
    const char* name;
    const char* compiler;
    std::vector<std::string> options;
    bool codeview;
    bool mingw;  // finds MinGW's headers; else the MS target's long double is a double
};

const Producer kProducers[] = {
    {"gcc -gdwarf-4", "i686-w64-mingw32-gcc", {"-gdwarf-4"}, false, true},
    {"gcc -gdwarf-5", "i686-w64-mingw32-gcc", {"-gdwarf-5"}, false, true},
    {"clang -g", "clang", {"--target=i686-w64-mingw32", "-g"}, false, true},
    {"clang -g -gcodeview", "clang", {"--target=i686-w64-mingw32", "-g", "-gcodeview"}, true, true},
    {"clang msvc -g -gcodeview", "clang", {"--target=i686-pc-windows-msvc", "-g", "-gcodeview"}, true,
     false},
};

// The object compiled from `source` into `folder`; nothing when the compiler is
// not installed.
std::optional<fs::path> compiled(const Producer& producer, const fs::path& source,
                                 const fs::path& folder, const std::vector<std::string>& more = {}) {
    // A missing compiler gives nothing instead of a failure. The callers pass over that producer,
    // and several of them skip the test if none is left.
    const std::optional<std::string> compiler = find_on_path(producer.compiler);
    if (!compiler) return std::nullopt;
    // The object is named after the source alone, so kstream.c becomes kstream.obj for each
    // producer. In a shared folder the next compile replaces it, so it must be read before the
    // loop moves on.
    const fs::path object = folder / (source.stem().string() + ".obj");
    std::vector<std::string> arguments = producer.options;
    // Extra options go after the producer's own and before the source, which lets a caller add an
    // include folder.
    arguments.insert(arguments.end(), more.begin(), more.end());
    for (const std::string& argument : {std::string("-c"), source.string(), std::string("-o"),
                                        object.string()})
        arguments.push_back(argument);
    const BinaryRun run = run_program(*compiler, arguments, folder.string());
    EXPECT_EQ(run.status, 0) << producer.name << ": " << run.standard_error;
    return object;
}

std::string unit_from(const fs::path& object, const std::string& unit_name) {
    const ConversionOutcome outcome = convert(read_file(object), {"/P" + unit_name + ".pas"});
    EXPECT_EQ(outcome.status, 0) << outcome.standard_error;
    // A conversion can end with status 0 and still report trouble in its messages, so a message
    // that mentions debug information fails the test as well.
    EXPECT_EQ(outcome.standard_error.find("debug information"), std::string::npos)
        << outcome.standard_error;
    return outcome.pascal_unit;
}

// getline drops the newline, and text that ends in a newline gives no empty last line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) lines.push_back(line);
    return lines;
}

// Compares whole lines, so the indentation and the offset comment count too. An expected line that
// is merely part of a longer one does not match.
bool has_line(const std::string& text, const std::string& line) {
    for (const std::string& each : lines_of(text))
        if (each == line) return true;
    return false;
}

// Free Pascal takes the unit; its size checks count where the compiler is i386's.
testing::AssertionResult compiles(const std::string& unit_name, const std::string& unit) {
    // A wrong record size fails here as well: the unit's {$IF SizeOf(...)} checks raise {$MESSAGE
    // ERROR}, which makes the compilation fail.
    const PascalCompilation compilation = compile_pascal_unit(unit_name, unit);
    if (compilation.status == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << compilation.messages << "\n" << unit;
}

// A record's layout: its size and where each field lies.
struct Layout {
    std::uint64_t size = 0;
    // The key is the field's name without the Pascal ampersand, so that both sides of the
    // comparison spell it alike.
    std::map<std::string, std::uint64_t> fields;  // bit fields by their name too
};
using Layouts = std::map<std::string, Layout>;

// stoull stops at the first character that is not a digit, so the text after a number may stay:
// "0; bits 0..2: mode" gives 0. Text that does not begin with a number, apart from leading blanks,
// throws.
std::uint64_t number_in(const std::string& text) {
    return std::stoull(text, nullptr, text.starts_with("0x") || text.starts_with("0X") ? 16 : 10);
}

// The ampersand is Pascal's escape for reserved words and not part of the C name: &label in the
// unit is label in the listings.
std::string without_escape(const std::string& name) {
    return name.starts_with('&') ? name.substr(1) : name;
}

// The records as the unit declares them: "// offset N" after each field, a bit
// field's names in its comment, a variant at offset 0, the size in the check.
Layouts unit_layouts(const std::string& unit) {
    Layouts layouts;
    // Points at the record being read and is null between records. It stays valid while others are
    // added, since a std::map does not move its elements.
    Layout* record = nullptr;
    for (const std::string& line : lines_of(unit)) {
        // Exactly two blanks of indentation mark a declaration in the type section; deeper lines
        // belong to the record's body.
        if (line.starts_with("  ") && !line.starts_with("   ") &&
            (line.ends_with(" = record") || line.ends_with(" = packed record"))) {
            // The name lies between the indentation and " = ", so "  header = packed record" gives
            // header.
            record = &layouts[without_escape(line.substr(2, line.find(" = ") - 2))];
            continue;
        }
        // The size check follows the record's end, when the pointer is already null, so the layout
        // is found again by name.
        if (line.starts_with("  {$IF SizeOf(")) {
            // The text before the name is 14 characters long, and ") <> " after it takes 5. In "
            // {$IF SizeOf(header) <> 7}" this gives header and then 7.
            const std::size_t close = line.find(')');
            layouts[without_escape(line.substr(14, close - 14))].size =
                number_in(line.substr(close + 5, line.find('}') - close - 5));
            continue;
        }
        if (record == nullptr) continue;
        if (line == "  end;") {
            record = nullptr;
            continue;
        }
        // A variant line has no offset comment, so it is handled before the search for one. In "
        // 2: (bytes: array[0..5] of Byte);" the name begins 3 characters after the first ": (" and
        // ends at the next colon.
        if (const std::size_t variant = line.find(": ("); line.starts_with("      ") &&
                                                          variant != std::string::npos) {
            record->fields[without_escape(line.substr(variant + 3, line.find(':', variant + 3) -
                                                                       variant - 3))] = 0;
            continue;
        }
        // Lines without this marker, such as "case Integer of" or the comment for a flexible
        // array, declare no placed field and are passed over.
        const std::size_t at = line.find("// offset ");
        if (!line.starts_with("    ") || at == std::string::npos) continue;
        const std::uint64_t offset = number_in(line.substr(at + 10));
        record->fields[without_escape(line.substr(4, line.find(':') - 4))] = offset;
        // "bits 0..2: mode, bit 3: ready"
        for (std::size_t bit = line.find(": ", at); bit != std::string::npos;
             bit = line.find(": ", bit + 2)) {
            // In "// offset 0; bits 0..2: mode, bit 3: ready" each name starts after a ": " and
            // runs to the next comma or the line's end, giving mode and ready. Both get the
            // storage field's offset, 0. The joined name mode_ready is recorded too, but the
            // comparison goes by the listing's names and does not ask for it.
            const std::size_t end = line.find(',', bit);
            record->fields[line.substr(bit + 2, end == std::string::npos ? std::string::npos
                                                                          : end - bit - 2)] =
                offset;
        }
    }
    return layouts;
}

// Takes the text between (" and "), so DW_AT_name ("node") gives node. A line without an opening
// quote gives an empty name, which later counts as unnamed.
std::string quoted_value(const std::string& line) {
    const std::size_t open = line.find("(\"");
    if (open == std::string::npos) return {};
    return line.substr(open + 2, line.find("\")", open) - open - 2);
}

// Takes what stands between the first parentheses, so an attribute written (0x08) gives 0x08 for
// number_in. The line must contain an opening parenthesis.
std::string plain_value(const std::string& line) {
    const std::size_t open = line.find('(');
    return line.substr(open + 1, line.find(')', open) - open - 1);
}

// The complete named structs and unions as llvm-dwarfdump lists them; a bit
// field's offset is that of the byte that holds its first bit.
Layouts dwarfdump_layouts(const std::string& listing) {
    Layouts layouts;
    // An entry of the listing whose children may still follow. Other kinds than records are kept
    // as well, so that a member or attribute is credited to its direct parent and not to a record
    // further out.
    struct Open {
        // The column of the tag, counted from the colon after the entry's address. The listing
        // indents children further than parents, so comparing columns is enough to tell when an
        // entry has ended.
        std::size_t depth;
        bool record;
        std::string name;
        Layout layout;
        bool declaration = false;
        bool union_type = false;
    };
    std::vector<Open> open;
    std::string member;
    std::optional<std::uint64_t> member_offset;
    // Stores the member read last, once its name and offset are both known and its parent is a
    // record. Both are then cleared in every case, so nothing carries over to the next member.
    const auto close_member = [&] {
        if (!member.empty() && member_offset && !open.empty() && open.back().record)
            open.back().layout.fields[member] = *member_offset;
        member.clear();
        member_offset.reset();
    };
    // Ends the entries at this depth or deeper. The pending member goes first, while its record is
    // still on the stack; after the pops it would be lost or go to an outer record. Unnamed
    // records and mere declarations are dropped.
    const auto close_to = [&](std::size_t depth) {
        close_member();
        while (!open.empty() && open.back().depth >= depth) {
            if (open.back().record && !open.back().name.empty() && !open.back().declaration)
                layouts[open.back().name] = open.back().layout;
            open.pop_back();
        }
    };
    bool in_member = false;
    for (const std::string& line : lines_of(listing)) {
        const std::size_t tag = line.find("DW_TAG_");
        if (line.starts_with("0x") && tag != std::string::npos) {
            const std::size_t depth = tag - line.find(':');
            // A new entry at this depth ends its earlier siblings and their children. What remains
            // on top of the stack is the new entry's parent.
            close_to(depth);
            const std::string kind = line.substr(tag);
            in_member = kind.starts_with("DW_TAG_member");
            // A union's members carry no location: they lie at offset 0.
            if (in_member && !open.empty() && open.back().union_type) member_offset = 0;
            // Members are not pushed, so the stack's top stays the record that owns them while
            // their attributes are read.
            if (!in_member)
                open.push_back({depth,
                                kind.starts_with("DW_TAG_structure_type") ||
                                    kind.starts_with("DW_TAG_union_type"),
                                {},
                                {},
                                false,
                                kind.starts_with("DW_TAG_union_type")});
            continue;
        }
        // A NULL entry ends a list of children and is indented like them. Closing to its column
        // ends the last child but leaves the parent open until a later entry at the parent's own
        // depth or above.
        if (line.find("NULL") != std::string::npos && line.starts_with("0x")) {
            close_to(line.find("NULL") - line.find(':'));
            in_member = false;
            continue;
        }
        // Lines ahead of the first entry, such as the unit's header, have no entry to belong to.
        if (open.empty()) continue;
        // A member's attributes must not reach the code below, which would take the member's name
        // for the record's.
        if (in_member) {
            if (line.find("DW_AT_name") != std::string::npos) member = quoted_value(line);
            if (line.find("DW_AT_data_member_location") != std::string::npos)
                member_offset = number_in(plain_value(line));
            // Counts bits from the start of the record, so the division gives the byte: bits 0, 3
            // and 4 all give 0. The unit states one offset for the whole storage field, so the two
            // agree when a bit field begins in the first byte of that storage.
            if (line.find("DW_AT_data_bit_offset") != std::string::npos)
                member_offset = number_in(plain_value(line)) / 8;
            continue;
        }
        if (line.find("DW_AT_name") != std::string::npos) open.back().name = quoted_value(line);
        if (line.find("DW_AT_byte_size") != std::string::npos)
            open.back().layout.size = number_in(plain_value(line));
        if (line.find("DW_AT_declaration") != std::string::npos) open.back().declaration = true;
    }
    // No column is below 0, so this empties the stack and stores the records that were still open
    // at the end of the listing.
    close_to(0);
    return layouts;
}

// The same from llvm-readobj --codeview: LF_STRUCTURE and LF_UNION records with
// their field lists.
Layouts codeview_layouts(const std::string& listing) {
    // Keyed by the type index as the listing writes it, in hexadecimal text, since a record names
    // its field list by index and not by content.
    std::map<std::string, std::map<std::string, std::uint64_t>> field_lists;
    Layouts layouts;
    std::string record_kind, index, field_list, name;
    std::optional<std::uint64_t> member_offset;  // of the field list's member being read
    std::uint64_t size = 0;
    bool forward = false;
    std::map<std::string, std::uint64_t> members;
    for (const std::string& line : lines_of(listing)) {
        // Two blanks and a closing " {" open a top-level record. What was gathered for the one
        // before is cleared here, so a record that lacks a size or field list does not inherit
        // them.
        if (line.starts_with("  ") && !line.starts_with("   ") && line.ends_with(" {")) {
            // The header line has the form "  Struct (0x1004) {": the first word is the kind, and
            // the text in parentheses is the index.
            record_kind = line.substr(2, line.find(' ', 2) - 2);
            index = line.substr(line.find('(') + 1, line.find(')') - line.find('(') - 1);
            members.clear();
            field_list.clear();
            name.clear();
            size = 0;
            forward = false;
            continue;
        }
        // Gives the rest of the line after the key, or nothing when the key is not there, so that
        // each test below can fetch the value in the same step.
        const auto value = [&](const char* key) -> std::optional<std::string> {
            const std::size_t at = line.find(key);
            if (at == std::string::npos) return std::nullopt;
            return line.substr(at + std::string(key).size());
        };
        // Inside a member the offset comes before the name, so it is held until the name arrives.
        if (auto text = value("FieldOffset: ")) member_offset = number_in(*text);
        if (record_kind == "FieldList") {
            // An entry of the list that has a name but no offset is not placed in the record and
            // is left out. The closing brace drops the offset, so it cannot pass to the next
            // entry.
            if (auto text = value("Name: "); text && member_offset) members[*text] = *member_offset;
            if (line.ends_with("}")) member_offset.reset();
        } else if (auto text = value("FieldList: ")) {
            // The reference ends in its index, as in "<field list> (0x1003)". Cutting both
            // parentheses gives 0x1003, the same spelling as the keys of field_lists; without an
            // index the key is empty.
            const std::size_t open = text->find("(0x");
            field_list = open == std::string::npos ? "" : text->substr(open + 1, text->size() - open - 2);
        } else if (auto text = value("SizeOf: ")) {
            size = number_in(*text);
        } else if (line.find("ForwardReference") != std::string::npos) {
            forward = true;
        } else if (auto text = value("Name: ")) {
            name = *text;
        }
        // Two blanks before the brace end the whole record, while braces of nested entries stand
        // deeper. The record is complete at this point and can be stored.
        if (line == "  }") {
            if (record_kind == "FieldList") field_lists[index] = members;
            // A forward reference has no layout of its own, and a name with "<" is not a plain C
            // name that the unit could declare.
            if ((record_kind == "Struct" || record_kind == "Union") && !forward && !name.empty() &&
                name.find('<') == std::string::npos) {
                Layout& layout = layouts[name];
                layout.size = size;
                // The field list has been read by now, because a CodeView type refers to types
                // with lower indexes, which stand earlier in the listing.
                layout.fields = field_lists[field_list];
            }
        }
    }
    return layouts;
}

// Every record the listing and the unit both name agrees in its size and its
// fields' offsets; the names in `expected` are among them.
void expect_listing_agrees(const Producer& producer, const fs::path& object,
                           const std::string& unit, const std::vector<std::string>& expected) {
    // Each tool reads one format here: llvm-readobj the CodeView records, llvm-dwarfdump the DWARF
    // entries. The object stays the same, so the listing is a second reading of what the converter
    // read.
    const char* tool = producer.codeview ? "llvm-readobj" : "llvm-dwarfdump";
    const std::optional<std::string> program = find_on_path(tool);
    if (!program) return;  // said once by the test that needs it
    const std::vector<std::string> arguments =
        producer.codeview ? std::vector<std::string>{"--codeview", object.string()}
                          : std::vector<std::string>{"--debug-info", object.string()};
    const BinaryRun run = run_program(*program, arguments, object.parent_path().string());
    // A fatal failure leaves only this helper; the calling test goes on with its next statement.
    ASSERT_EQ(run.status, 0) << run.standard_error;
    const Layouts listed = producer.codeview ? codeview_layouts(run.standard_output)
                                             : dwarfdump_layouts(run.standard_output);
    const Layouts declared = unit_layouts(unit);
    std::vector<std::string> compared;
    for (const auto& [name, layout] : listed) {
        const auto found = declared.find(name);
        // The listing also names records that the unit has no use for, for instance from system
        // headers. They are passed over here, and the names a test insists on are checked at the
        // end.
        if (found == declared.end()) continue;
        compared.push_back(name);
        EXPECT_EQ(found->second.size, layout.size) << producer.name << ": size of " << name;
        for (const auto& [field, offset] : layout.fields) {
            // The search runs from the listing to the unit, so a field missing from the unit
            // fails, while extra fields of the unit, such as fillers and joined bit fields, do no
            // harm.
            const auto field_found = found->second.fields.find(field);
            if (field_found == found->second.fields.end()) {
                // A flexible array member is a comment, with its offset.
                EXPECT_NE(unit.find("    // " + field + ": array of "), std::string::npos)
                    << producer.name << ": " << name << "." << field;
                continue;
            }
            EXPECT_EQ(field_found->second, offset) << producer.name << ": " << name << "." << field;
        }
    }
    // Without this check a listing that was read wrongly could give no records at all, and the
    // loop above would pass without comparing anything.
    for (const std::string& name : expected) {
        EXPECT_NE(std::find(compared.begin(), compared.end(), name), compared.end())
            << producer.name << ": " << name << " is not in both";
        // A record with no fields would agree with whatever the unit says, so each expected record
        // must have given at least one.
        if (const auto found = listed.find(name); found != listed.end()) {
            EXPECT_FALSE(found->second.fields.empty()) << producer.name << ": " << name;
        }
    }
}

// The stream library's unit from each compiler's objects.
TEST(PascalUnitFromDebugInfo, StreamLibraryUnitFromEachCompiler) {
    const fs::path folder = fresh_folder("typed");
    // Set once a compiler was found. The test is reported as skipped only if the loop found none,
    // so one installed compiler is enough to run it.
    bool any = false;
    for (const Producer& producer : kProducers) {
        const std::optional<fs::path> object = compiled(producer, kSources / "kstream.c", folder);
        if (!object) continue;
        any = true;
        const std::string unit = unit_from(*object, "kstream_unit");
        // Counts headings that start a line and state a convention. A routine that could not be
        // typed is written as a comment beginning with // and is not counted, so a lost heading
        // shows as a number below 20.
        int declared = 0;
        for (const std::string& line : lines_of(unit))
            if ((line.starts_with("function ks_") || line.starts_with("procedure ks_")) &&
                (line.find("; cdecl;") != std::string::npos ||
                 line.find("; stdcall;") != std::string::npos))
                ++declared;
        EXPECT_EQ(declared, 20) << producer.name << "\n" << unit;
        EXPECT_TRUE(has_line(unit, "function ks_sum(count: Integer): Integer; cdecl; varargs; external;"))
            << producer.name;
        // Besides the names this fixes the order: ascending by value, negative codes first.
        EXPECT_TRUE(has_line(unit, "  ks_result = (KS_BUFFER_ERROR = -5, KS_MEMORY_ERROR = -4, "
                                   "KS_DATA_ERROR = -3, KS_STREAM_ERROR = -2, KS_OK = 0, "
                                   "KS_STREAM_END = 1, KS_NEED_INPUT = 2);"))
            << producer.name;
        // Variables are listed in comments with the symbol after the dashes, so this line shows
        // the type and the leading underscore together.
        EXPECT_TRUE(has_line(unit, "//   ks_streams_open: Integer -- _ks_streams_open")) << producer.name;
        if (free_pascal_command()) {
            EXPECT_TRUE(compiles("kstream_unit", unit)) << producer.name;
        }
        expect_listing_agrees(producer, *object, unit, {"ks_stream_s", "ks_info", "ks_state"});
    }
    if (!any) GTEST_SKIP() << "neither i686-w64-mingw32-gcc nor clang is installed";
}

// A Free Pascal program for i386 calls the library through the unit written from
// each compiler's objects, linked against the same source compiled for i386
// Linux: for these types its layouts and conventions are the MinGW object's.
TEST(PascalUnitFromDebugInfo, StreamLibraryIsCalledThroughTheUnit) {
    if (!free_pascal_command()) GTEST_SKIP() << kNoFreePascal;
    // The library is compiled to 32-bit code below, and a compiler for another target could not
    // link or call it.
    if (!free_pascal_targets_i386())
        GTEST_SKIP() << "the program needs Free Pascal for i386: name one in KAVRO_FPC";
    const std::optional<std::string> host_gcc = find_on_path("gcc");
    if (!host_gcc) GTEST_SKIP() << "gcc (with gcc-multilib, for -m32) is not installed";
    const fs::path folder = fresh_folder("typed");
    for (const Producer& producer : kProducers) {
        const std::optional<fs::path> object = compiled(producer, kSources / "kstream.c", folder);
        if (!object) continue;
        const std::string unit = unit_from(*object, "kstream_unit");
        // Each producer gets its own folder, so the unit, object and program of one do not mix
        // with those of another.
        const fs::path program = folder / producer.name;
        fs::create_directories(program);
        // -m32 gives the 4-byte pointers that the unit's layouts assume. The last two flags keep
        // references to the global offset table and to the stack protector's failure routine out
        // of the object, so the Pascal link does not have to supply them.
        const BinaryRun gcc = run_program(*host_gcc,
                                          {"-m32", "-c", "-O0", "-fno-pic", "-fno-stack-protector",
                                           (kSources / "kstream.c").string(), "-o",
                                           (program / "kstream.o").string()},
                                          program.string());
        ASSERT_EQ(gcc.status, 0) << gcc.standard_error;
        std::string linked_unit;
        // Only the {$L} line changes: it would link the Windows object, and here it names the
        // object just built for Linux. The declarations under test stay as they were written.
        for (const std::string& line : lines_of(unit))
            linked_unit += (line.starts_with("{$L ") ? "{$L kstream.o}" : line) + "\n";
        // The file carries the unit's name because Free Pascal looks for a used unit by its file
        // name.
        write_text_file(program / "kstream_unit.pas", linked_unit);
        fs::copy_file(kSources / "kstream_check.pas", program / "kstream_check.pas");
        const PascalCompilation compilation = compile_pascal_program(program.string(), "kstream_check");
        ASSERT_EQ(compilation.status, 0) << producer.name << "\n" << compilation.messages;
        const BinaryRun check = run_program((program / "kstream_check").string(), {}, program.string());
        // The output and the status are both checked, so a program that prints ok and then fails
        // at its end is noticed.
        EXPECT_EQ(check.standard_output, "ok\n") << producer.name;
        EXPECT_EQ(check.status, 0) << producer.name;
    }
}

// Two modules over one header, converted as a set: the header's types are
// declared once, and the routines of both use them.
TEST(PascalUnitFromDebugInfo, SetDeclaresTheHeaderTypesOnce) {
    const fs::path folder = fresh_folder("typed");
    bool any = false;
    for (const Producer& producer : kProducers) {
        std::vector<InMemoryFile> modules;
        // The two sources have different names, so their objects lie side by side in the folder.
        // Each is read into memory at once, before the next producer writes over it.
        for (const char* source : {"kstream.c", "kstream_extra.c"})
            if (const std::optional<fs::path> object = compiled(producer, kSources / source, folder))
                modules.push_back(InMemoryFile{object->filename().string(), read_file(*object)});
        // Fewer than two modules means that the compiler is not installed, and a set of one would
        // prove nothing about sharing.
        if (modules.size() != 2) continue;
        any = true;
        const SetOutcome outcome = convert_set_in_memory(modules, {}, {"/Pkstream_set.pas"});
        ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
        const std::string& unit = outcome.pascal_unit;
        for (const char* declaration : {"  ks_stream_s = record", "  ks_result = (", "  ks_info = record"}) {
            std::size_t count = 0;
            // The comparison adds 1 for each line that starts with the declaration, so a second
            // copy gives 2 and a missing one 0.
            for (const std::string& line : lines_of(unit)) count += line.starts_with(declaration);
            EXPECT_EQ(count, 1u) << producer.name << ": " << declaration << "\n" << unit;
        }
        // A type with a known name but another layout gets an underscore at its end. Finding one
        // here would mean that the two modules' descriptions of the struct were taken for
        // different layouts.
        EXPECT_EQ(unit.find("ks_stream_s_"), std::string::npos) << producer.name;
        // The expected names depend on the format: with DWARF the parameters keep the typedefs
        // ks_streamp and ks_uint, with CodeView they show the types beneath, Pks_stream_s and
        // Cardinal.
        const std::string stream = producer.codeview ? "Pks_stream_s" : "ks_streamp";
        EXPECT_TRUE(has_line(unit, "function ks_skip(strm: " + stream + "; count: " +
                                       (producer.codeview ? "Cardinal" : "ks_uint") +
                                       "): Integer; cdecl;"))
            << producer.name << "\n" << unit;
        EXPECT_TRUE(has_line(unit, "function ks_status(strm: " + stream + "): ks_result; cdecl;"))
            << producer.name;
        if (free_pascal_command()) {
            EXPECT_TRUE(compiles("kstream_set", unit)) << producer.name;
        }
    }
    if (!any) GTEST_SKIP() << "neither i686-w64-mingw32-gcc nor clang is installed";
}

// Each compiler's description of the same shapes gives the same declarations.
TEST(PascalUnitFromDebugInfo, ShapesFromEachCompiler) {
    const fs::path folder = fresh_folder("typed");
    // Lines that must come out the same from DWARF and CodeView, each matched whole. Names or
    // types that differ between the formats do not belong in this list; they are checked apart in
    // the loop.
    const std::vector<std::string> common = {
        "  Pnode = ^node;",
        "  node = record",
        "    next: Pnode; // offset 0",
        "    &label: PAnsiChar; // offset 4",
        "  number = record",
        "      2: (bytes: array[0..5] of Byte);",
        "    mode_ready_rest: Cardinal; // offset 0; bits 0..2: mode, bit 3: ready, bits 4..31: rest",
        "  color = (BLUE = -1, RED = 0, GREEN = 5);",
        "  compare_fn = function(Param1: Pointer; Param2: Pointer): Integer; cdecl;",
        "  header = packed record",
        "    length: Integer; // offset 1",
        "  {$IF SizeOf(header) <> 7} {$MESSAGE ERROR 'header is not 7 bytes'} {$IFEND}",
        "    cells: array[0..2] of array[0..3] of Single; // offset 0",
        "    d: Double; // offset 48",
        "    ull: UInt64; // offset 32",
        "    b: Boolean; // offset 56",
        "function bases_total(b: Pbases): Double; cdecl;",
        "function sum_list(list: Pnode): Integer; cdecl;",
        "function next_color(c: color): color; cdecl;",
        "procedure sort_ints(values: PInteger; count: Integer; compare: compare_fn); cdecl;",
        "function sum_values(count: Integer): Integer; cdecl; varargs; external;",
        "// make_pair -- _make_pair: returns a struct of 8 bytes by value, which Delphi and C "
        "return differently",
        "function pair_sum(p: pair): Integer; cdecl;",
        "function add_stdcall(a: Integer; b: Integer): Integer; stdcall;",
        "function first_char(text: PAnsiChar): AnsiChar; cdecl;",
        "//   table: array[0..3] of Integer -- _table",
    };
    bool any = false;
    for (const Producer& producer : kProducers) {
        const std::optional<fs::path> object = compiled(producer, kSources / "shapes.c", folder);
        if (!object) continue;
        any = true;
        const std::string unit = unit_from(*object, "shapes");
        for (const std::string& line : common)
            EXPECT_TRUE(has_line(unit, line)) << producer.name << ": " << line << "\n" << unit;
        // The routine hidden must not appear in any heading. The blank before the name and the
        // parenthesis after it keep longer names from matching.
        EXPECT_EQ(unit.find(" hidden("), std::string::npos) << producer.name;
        // long double: 12 bytes for MinGW, which Pascal has no type for; the MS
        // target's is a double.
        if (!producer.mingw) {
            EXPECT_TRUE(has_line(unit, "function halve(x: Double): Double; cdecl;"));
        } else {
            EXPECT_TRUE(unit.find("// halve -- _halve: ") != std::string::npos) << producer.name;
        }
        // The exact reason is checked for DWARF alone. For the CodeView object from the MinGW
        // target, the check above only asks that halve is refused with some reason.
        if (!producer.codeview) {
            EXPECT_TRUE(has_line(unit, "// halve -- _halve: parameter x: long double of 12 "
                                       "bytes, which no Pascal type matches"))
                << producer.name;
        }
        if (free_pascal_command()) {
            EXPECT_TRUE(compiles("shapes", unit)) << producer.name;
        }
        // These records must be found on both sides whichever compiler made the object, so a shape
        // that drops out of the unit fails even if the remaining ones agree.
        expect_listing_agrees(producer, *object, unit,
                              {"bases", "node", "number", "flags", "header", "pair", "matrix"});
    }
    if (!any) GTEST_SKIP() << "neither i686-w64-mingw32-gcc nor clang is installed";
}

// zlib's own header: its records and function pointer types as the compilers
// describe them. The header is copied into the test's folder, since the MinGW
// compilers rightly do not search the host's.
TEST(PascalUnitFromDebugInfo, ZlibHeaderTypes) {
    const fs::path zlib_h = "/usr/include/zlib.h";
    const fs::path zconf_h = "/usr/include/zconf.h";
    if (!fs::exists(zlib_h) || !fs::exists(zconf_h))
        GTEST_SKIP() << "zlib's header is not installed (Debian's zlib1g-dev)";
    const fs::path folder = fresh_folder("typed");
    fs::copy_file(zlib_h, folder / "zlib.h");
    fs::copy_file(zconf_h, folder / "zconf.h");
    bool any = false;
    for (const Producer& producer : kProducers) {
        // The MS target has no MinGW headers to include, and zlib's header needs some.
        if (!producer.mingw) continue;
        // The include option points at the folder with the two copied headers, so the compiler
        // sees them and nothing else from the host's include folder.
        const std::optional<fs::path> object =
            compiled(producer, kSources / "zlib_routines.c", folder, {"-I" + folder.string()});
        if (!object) continue;
        any = true;
        const std::string unit = unit_from(*object, "zlib_routines");
        // The sizes can be worked out from zlib's header, where each field takes 4 bytes on this
        // target: 14 fields make 56 for z_stream_s and 13 make 52 for gz_header_s. zalloc is the
        // ninth field, so it lies at 8 * 4 = 32.
        for (const char* line : {
                 "  z_stream_s = record",
                 "  {$IF SizeOf(z_stream_s) <> 56} {$MESSAGE ERROR 'z_stream_s is not 56 bytes'} "
                 "{$IFEND}",
                 "    zalloc: alloc_func; // offset 32",
                 "  gz_header_s = record",
                 "  {$IF SizeOf(gz_header_s) <> 52} {$MESSAGE ERROR 'gz_header_s is not 52 "
                 "bytes'} {$IFEND}",
                 "  Pinternal_state = Pointer; // to struct internal_state, which the module "
                 "leaves incomplete",
             })
            EXPECT_TRUE(has_line(unit, line)) << producer.name << ": " << line << "\n" << unit;
        // DWARF keeps zlib's typedef names; CodeView names the records alone.
        const char* heading = producer.codeview
                                  ? "function zr_init(strm: Pz_stream_s; allocate: alloc_func; "
                                    "release: free_func; opaque: Pointer): Integer; cdecl;"
                                  : "function zr_init(strm: z_streamp; allocate: alloc_func; "
                                    "release: free_func; opaque: voidpf): Integer; cdecl;";
        // The callbacks are alloc_func and free_func in both forms. What changes with the format
        // is the stream pointer and the opaque parameter, which is voidpf or a plain Pointer.
        EXPECT_TRUE(has_line(unit, heading)) << producer.name << "\n" << unit;
        if (free_pascal_command()) {
            EXPECT_TRUE(compiles("zlib_routines", unit)) << producer.name;
        }
        // The lines above check a few fields by hand; this compares the remaining fields of both
        // records with the listing.
        expect_listing_agrees(producer, *object, unit, {"z_stream_s", "gz_header_s"});
    }
    if (!any) GTEST_SKIP() << "neither i686-w64-mingw32-gcc nor clang is installed";
}

}  // namespace
}  // namespace kavro::test
