// The model against llvm-dwarfdump's reading of the same objects: every record's
// size and every member's offset and bits, every base type's size, and every
// routine the module defines with its number of parameters. The dump is parsed
// here on its own, so the comparison shares no code with the reader. Objects
// are the committed fixtures and, where MinGW's compilers and zlib's header are
// installed, objects compiled now from a source over zlib's types.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "debuginfo/dwarf_reader.h"
#include "support/dwarf_fixtures.h"
#include "support/object_debug_info.h"
#include "support/files.h"
#include "support/programs.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

using namespace debuginfo;
namespace fs = std::filesystem;

// One entry of the dump: its depth, its tag and its attributes' values as printed.
struct DumpedEntry {
    // Half the number of columns from the colon to the tag, so a tag after one space has depth 1,
    // and each two further spaces add one level.
    std::size_t depth = 0;
    std::string tag;
    // Keyed by the full attribute name; the value is the rest of the line, leading blanks and
    // parentheses included, which number() and text() take off.
    std::map<std::string, std::string> attributes;

    bool has(const std::string& name) const { return attributes.count(name) != 0; }
    // A number as the dump prints it: "(0x08)", "(8)", "(DW_OP_plus_uconst 0x4)".
    long long number(const std::string& name) const {
        // The attribute must be present, since at() throws otherwise; callers ask has() first
        // where it may be missing.
        std::string text = attributes.at(name);
        std::replace(text.begin(), text.end(), '(', ' ');
        std::replace(text.begin(), text.end(), ')', ' ');
        std::istringstream words(text);
        std::string word;
        long long value = 0;
        // The last word that parses wins and the others are passed over: "(DW_OP_plus_uconst 0x4)"
        // fails on its first word and gives 4 from the second. Base 0 lets stoll read both "0x08"
        // and "8". With no number at all the result is 0.
        while (words >> word) {
            try {
                value = std::stoll(word, nullptr, 0);
            } catch (const std::exception&) {
            }
        }
        return value;
    }
    // Cuts out what stands between the first (" and the last "), so ("Bytef") gives Bytef. A value
    // without such quotes comes back as printed.
    std::string text(const std::string& name) const {
        const std::string& value = attributes.at(name);
        const std::size_t open = value.find("(\"");
        const std::size_t close = value.rfind("\")");
        return open == std::string::npos || close == std::string::npos ? value : value.substr(open + 2, close - open - 2);
    }
};

// Turns the dump into a flat list in printed order; nesting survives only as each entry's depth,
// from which children() rebuilds it.
std::vector<DumpedEntry> parse_dump(const std::string& dump) {
    std::vector<DumpedEntry> entries;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(": ");
        // Entries start with their offset in the first column, while attribute lines are indented.
        // A unit's header line also has this shape and becomes an entry, but its text equals none
        // of the tags compared later.
        if (line.rfind("0x", 0) == 0 && colon != std::string::npos) {
            const std::size_t tag = line.find_first_not_of(' ', colon + 1);
            if (tag == std::string::npos) continue;
            DumpedEntry entry;
            // For "0x0000001e:   DW_TAG_member" the tag stands 4 columns after the colon, which
            // gives depth 2.
            entry.depth = (tag - colon) / 2;
            entry.tag = line.substr(tag);
            entries.push_back(entry);
            continue;
        }
        const std::size_t name = line.find("DW_AT_");
        // An attribute belongs to the entry printed last, so one seen before any entry has no
        // owner and is dropped.
        if (name == std::string::npos || entries.empty()) continue;
        const std::size_t end = line.find_first_of(" \t", name);
        entries.back().attributes[line.substr(name, end - name)] = line.substr(end);
    }
    return entries;
}

// The entries one level below entry `k`, up to its end.
std::vector<const DumpedEntry*> children(const std::vector<DumpedEntry>& entries, std::size_t k) {
    std::vector<const DumpedEntry*> found;
    // The walk ends at the first entry no deeper than `k`. With depths 2, 3, 4, 3, 2 from `k` on,
    // the two at depth 3 are found and the 4 is passed over. NULL entries only close a list of
    // siblings. The pointers lead into `entries`, which must outlive them and stay unchanged.
    for (std::size_t j = k + 1; j < entries.size() && entries[j].depth > entries[k].depth; ++j)
        if (entries[j].depth == entries[k].depth + 1 && entries[j].tag != "NULL") found.push_back(&entries[j]);
    return found;
}

// Gives the first full definition with this name and kind, or null. The kind matters because in C
// a typedef may share its name with a struct; declarations are passed over because they carry no
// layout to compare.
const Type* model_type(const DebugModule& model, const std::string& name, TypeKind kind) {
    for (const Type& type : model.types)
        if (type.name == name && type.kind == kind && !type.declaration) return &type;
    return nullptr;
}

// The dump leads: what it lists is looked up in the model, so something the model holds beyond the
// dump goes unnoticed, except for extra members or parameters, which the counts catch.
void compare_with_dump(const DebugModule& model, const std::string& dump) {
    const std::vector<DumpedEntry> entries = parse_dump(dump);
    ASSERT_FALSE(entries.empty());
    std::size_t records = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const DumpedEntry& entry = entries[k];
        if (entry.tag == "DW_TAG_base_type") {
            const Type* base = model_type(model, entry.text("DW_AT_name"), TypeKind::Base);
            ASSERT_NE(base, nullptr) << entry.text("DW_AT_name");
            EXPECT_EQ(base->size, static_cast<std::uint64_t>(entry.number("DW_AT_byte_size")));
        }
        const bool is_union = entry.tag == "DW_TAG_union_type";
        // A record without a name cannot be looked up, and one without a size is only a
        // declaration.
        if ((entry.tag == "DW_TAG_structure_type" || is_union) && entry.has("DW_AT_name") &&
            entry.has("DW_AT_byte_size")) {
            const std::string name = entry.text("DW_AT_name");
            SCOPED_TRACE(name);
            const Type* record = model_type(model, name, is_union ? TypeKind::Union : TypeKind::Struct);
            ASSERT_NE(record, nullptr);
            ++records;
            EXPECT_EQ(record->size, static_cast<std::uint64_t>(entry.number("DW_AT_byte_size")));
            const std::vector<const DumpedEntry*> members = children(entries, k);
            // The loop below walks both lists by the same index, so a differing count has to end
            // the comparison here. Members are matched by position, which checks their order too.
            ASSERT_EQ(record->members.size(), members.size());
            for (std::size_t m = 0; m < members.size(); ++m) {
                const DumpedEntry& dumped = *members[m];
                const Member& member = record->members[m];
                EXPECT_EQ(member.name, dumped.text("DW_AT_name"));
                // Members of a union are commonly printed without a location; they start at offset
                // 0.
                const long long location =
                    dumped.has("DW_AT_data_member_location") ? dumped.number("DW_AT_data_member_location") : 0;
                if (!dumped.has("DW_AT_bit_size")) {
                    EXPECT_EQ(member.offset, static_cast<std::uint64_t>(location)) << member.name;
                    EXPECT_EQ(member.bit_size, 0u) << member.name;
                    continue;
                }
                // The first bit of the field, counted from the record's start.
                long long first_bit = 0;
                // This newer form already counts from the record's start and needs no conversion.
                if (dumped.has("DW_AT_data_bit_offset")) {
                    first_bit = dumped.number("DW_AT_data_bit_offset");
                } else {
                    // The older form counts from the top bit of the storage unit down to the
                    // field's top bit, so on a little-endian target it has to be turned round. For
                    // a 5-bit field after a 3-bit one in a 4-byte unit at offset 4, the bit offset
                    // is 24, and 32 + 32 - 24 - 5 = 35, which is bit 3 of byte 4.
                    const long long storage_bits = dumped.number("DW_AT_byte_size") * 8;
                    first_bit = location * 8 + storage_bits - dumped.number("DW_AT_bit_offset") -
                                dumped.number("DW_AT_bit_size");
                }
                // Only the sum is compared, so the model may split it as it likes: byte 4 with bit
                // 3 and byte 0 with bit 35 both give 35.
                EXPECT_EQ(static_cast<long long>(member.offset * 8 + member.bit_offset), first_bit) << member.name;
                EXPECT_EQ(member.bit_size, static_cast<std::uint32_t>(dumped.number("DW_AT_bit_size")));
            }
        }
        // A low_pc marks a routine with code in this object; mere declarations have none.
        if (entry.tag == "DW_TAG_subprogram" && entry.has("DW_AT_low_pc") && entry.has("DW_AT_name")) {
            const std::string name = entry.text("DW_AT_name");
            const Routine* routine = find_routine(model, name);
            ASSERT_NE(routine, nullptr) << name;
            std::size_t parameters = 0;
            // Only direct children count, so the parameters of a routine inlined into this one,
            // which lie deeper, are left out.
            for (const DumpedEntry* child : children(entries, k))
                parameters += child->tag == "DW_TAG_formal_parameter";
            EXPECT_EQ(routine->parameters.size(), parameters) << name;
            EXPECT_EQ(routine->external, entry.has("DW_AT_external")) << name;
        }
    }
    // Without this, a dump in which no record was recognised would pass with no layout compared.
    EXPECT_GT(records, 0u);
}

std::string dwarfdump(const std::string& program, const fs::path& object) {
    // Runs in the object's own folder, so the bare file name is enough to find it.
    const BinaryRun run = run_program(program, {"--debug-info", object.filename().string()},
                                      object.parent_path().string());
    // A fatal assertion needs a function returning void, so a failed run is recorded here and
    // whatever was printed still goes to the caller.
    EXPECT_EQ(run.status, 0) << run.standard_error;
    return run.standard_output;
}

// A fatal failure in here leaves only this function, so the calling test goes on to its next
// object; the trace names the object that failed.
void compare_object(const std::string& program, const fs::path& object) {
    SCOPED_TRACE(object.filename().string());
    const Bytes bytes = read_file(object);
    ASSERT_FALSE(bytes.empty());
    const std::optional<DebugModule> model = read_dwarf(debug_sections_of(bytes));
    ASSERT_TRUE(model.has_value());
    compare_with_dump(*model, dwarfdump(program, object));
}

TEST(DwarfAgainstDwarfdump, TheFixturesAgree) {
    const std::optional<std::string> program = find_on_path("llvm-dwarfdump");
    if (!program) GTEST_SKIP() << "llvm-dwarfdump not found: install Debian's llvm";
    for (const DwarfFixture& fixture : kDwarfFixtures)
        compare_object(*program, fs::path(KAVRO_SOURCE_DIR) / "tests" / "fixtures" / "dwarf" / fixture.object);
}

TEST(DwarfAgainstDwarfdump, ZlibsTypesAgree) {
    const std::optional<std::string> program = find_on_path("llvm-dwarfdump");
    if (!program) GTEST_SKIP() << "llvm-dwarfdump not found: install Debian's llvm";
    const fs::path header = "/usr/include/zlib.h";
    const fs::path config = "/usr/include/zconf.h";
    if (!fs::exists(header) || !fs::exists(config)) GTEST_SKIP() << "zlib.h not found: install Debian's zlib1g-dev";
    const fs::path folder = fresh_folder("zlib-dwarf");
    // MinGW's compilers do not search the host's headers: the two are copied.
    fs::copy_file(header, folder / "zlib.h");
    fs::copy_file(config, folder / "zconf.h");
    fs::copy_file(fs::path(KAVRO_SOURCE_DIR) / "tests" / "fixtures" / "dwarf" / "zlib_use.c", folder / "zlib_use.c");
    // One run of a compiler. Each row names its own object file because all of them are written to
    // the same folder.
    struct Compilation {
        const char* compiler;
        std::vector<std::string> options;
        const char* object;
    };
    const Compilation compilations[] = {
        {"i686-w64-mingw32-gcc", {"-gdwarf-4"}, "gcc4.o"},
        {"i686-w64-mingw32-gcc", {"-gdwarf-5"}, "gcc5.o"},
        {"clang", {"--target=i686-w64-mingw32", "-g"}, "clang.o"},
    };
    std::size_t compiled = 0;
    for (const Compilation& compilation : compilations) {
        const std::optional<std::string> compiler = find_on_path(compilation.compiler);
        // A missing compiler drops only its own rows; the test is skipped only if none of them
        // ran.
        if (!compiler) continue;
        std::vector<std::string> arguments = compilation.options;
        // "-o" has to come last, as the object's name is appended right after it. "-I." and the
        // source's bare name rely on the compiler running in `folder`.
        for (const char* argument : {"-c", "-I.", "zlib_use.c", "-o"}) arguments.push_back(argument);
        arguments.push_back(compilation.object);
        const BinaryRun run = run_program(*compiler, arguments, folder.string());
        ASSERT_EQ(run.status, 0) << run.standard_error;
        compare_object(*program, folder / compilation.object);
        ++compiled;
    }
    std::error_code error;
    // With an error code given, a folder that cannot be removed neither throws nor fails the test.
    fs::remove_all(folder, error);
    if (compiled == 0) GTEST_SKIP() << "neither i686-w64-mingw32-gcc nor clang found";
}

}  // namespace
}  // namespace kavro::test
