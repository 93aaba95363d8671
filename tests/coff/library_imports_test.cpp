// Import libraries as the producers on this machine write them, read at test
// time: the long form of GNU dlltool (Debian's MinGW archives, and one made from a
// small .def) and the short form of LLVM's dlltool, joined into one import table;
// and the symbol index of Debian's static MinGW libraries, searched as a run
// searches the libraries /L names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "archive/archive.h"
#include "support/files.h"
#include "library_set/library.h"
#include "support/programs.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;



// One name to look up and the answer it must give. A null dll means the name must not come back as
// an import, and then export_name and data are not compared.
struct Expected {
    const char* name;
    const char* dll;
    const char* export_name;
    bool data;
};

// Looks up each name in turn, with the name in the trace so that a failure tells which one it was.
void expect_imports(Library& library, std::initializer_list<Expected> expected) {
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        const LibraryAnswer answer = library.find(e.name);
        if (e.dll == nullptr) {
            EXPECT_NE(answer.kind, LibraryAnswer::Kind::import);
            continue;
        }
        // The import's fields are compared only once the answer is known to be an import. A
        // failure here leaves this helper, skipping the rest of the list, but the calling test
        // goes on.
        ASSERT_EQ(answer.kind, LibraryAnswer::Kind::import);
        EXPECT_EQ(answer.import.dll, e.dll);
        EXPECT_EQ(answer.import.export_name, e.export_name);
        EXPECT_EQ(answer.import.data, e.data);
    }
}

// Asks for the kind of each member by its index in the archive; each comparison adds 0 or 1 to the
// count.
std::size_t import_members(Library& library) {
    std::size_t count = 0;
    for (std::uint32_t member = 0; member < library.archive().members.size(); ++member)
        count += library.kind_of(member) == Library::MemberKind::import;
    return count;
}

// The names that must fail matter as much as the others: "_Sleep" lacks the "@4" that belongs to
// the symbol, and "__iob" is data, reached as an import only through "__imp___iob".
TEST(LibraryImports, DebianImportLibrariesOfTheLongForm) {
    const struct {
        const char* library;
        std::initializer_list<Expected> expected;
    } cases[] = {
        {"libkernel32.a",
         {{"_Sleep@4", "KERNEL32.dll", "Sleep", false},
          {"__imp__Sleep@4", "KERNEL32.dll", "Sleep", false},
          {"_Sleep", nullptr, "", false}}},
        {"libmsvcrt.a",
         {{"__imp___iob", "msvcrt.dll", "_iob", true},
          {"__iob", nullptr, "", true},
          {"__imp____mb_cur_max", "msvcrt.dll", "__mb_cur_max", true},
          {"_malloc", "msvcrt.dll", "malloc", false},
          {"__imp__malloc", "msvcrt.dll", "malloc", false}}},
        {"libntdll.a", {{"_NtClose@4", "ntdll.dll", "NtClose", false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        const Bytes bytes = read_file(kMingwLib / c.library);
        // An empty read counts as a library that is not installed. The skip returns from the whole
        // test, so the cases after it do not run either.
        if (bytes.empty()) GTEST_SKIP() << kMingwLib / c.library << " not found: install mingw-w64-i686-dev";
        // The library is handed a pointer and a length, so bytes is declared first and outlives
        // it.
        Library library(LibrarySource{c.library, bytes.data(), bytes.size()});
        expect_imports(library, c.expected);
    }
}

// Checks each symbol twice: in the archive's own index, down to the member that defines it, and
// then through Library::find, which must answer with an object.
TEST(LibraryImports, DebianStaticLibrariesByTheirSymbolIndex) {
    const struct {
        fs::path library;
        std::initializer_list<std::pair<const char*, const char*>> defined;  // symbol, member
    } cases[] = {
        {kMingwLib / "libmingwex.a",
         {{"_lldiv", "lib32_libmingwex_a-imaxdiv.o"}, {"___mingw_vsnprintf", "lib32_libmingwex_a-mingw_vsnprintf.o"}}},
        {mingw_libgcc(), {{"___moddi3", "_moddi3.o"}, {"___divdi3", "_divdi3.o"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library.string());
        // An empty path means no libgcc was found; it takes the same skip as a file that reads as
        // empty.
        const Bytes bytes = c.library.empty() ? Bytes() : read_file(c.library);
        if (bytes.empty()) GTEST_SKIP() << "MinGW's static libraries not found: install mingw-w64-i686-dev and gcc-mingw-w64-i686";
        const archive::Archive archive = archive::read_archive(bytes.data(), bytes.size());
        ASSERT_TRUE(archive.has_index);
        for (const auto& [symbol, member] : c.defined) {
            SCOPED_TRACE(symbol);
            // A plain variable for the lambda to capture, since C++17 does not let a lambda
            // capture a structured binding such as symbol. As a string_view it also compares text,
            // not pointers.
            const std::string_view wanted = symbol;
            const auto found = std::find_if(archive.symbols.begin(), archive.symbols.end(),
                                            [&](const archive::IndexedSymbol& s) { return s.name == wanted; });
            // Must stop the test on failure, because the next line dereferences found.
            ASSERT_NE(found, archive.symbols.end());
            EXPECT_EQ(archive.members[found->member].name, member);
        }
        Library library(LibrarySource{c.library.string(), bytes.data(), bytes.size()});
        for (const auto& defined : c.defined)
            EXPECT_EQ(library.find(defined.first).kind, LibraryAnswer::Kind::object) << defined.first;
        // Static libraries hold code, so no member may be taken for an import.
        EXPECT_EQ(import_members(library), 0u);
    }
}

// One .def made into an import library by each dlltool: GNU's long form and
// LLVM's short form say the same imports.
TEST(LibraryImports, BothFormsOfOneDefinition) {
    const struct {
        const char* tool;
        std::vector<std::string> arguments;
    } tools[] = {
        {"i686-w64-mingw32-dlltool", {"-d", "x.def", "-l", "x.lib"}},
        {"llvm-dlltool", {"-m", "i386", "-d", "x.def", "-l", "x.lib"}},
    };
    for (const auto& t : tools) {
        SCOPED_TRACE(t.tool);
        const std::optional<std::string> tool = find_on_path(t.tool);
        if (!tool) GTEST_SKIP() << t.tool << " not found: install binutils-mingw-w64-i686 and llvm";
        const fs::path folder = fresh_folder("dlltool");
        // One export of each sort: a function with a stdcall suffix, a variable, and a function
        // exported by ordinal 7 without a name.
        write_text_file(folder / "x.def",
                        "LIBRARY foo.dll\nEXPORTS\n  Bar@4\n  counter DATA\n  Numbered @7 NONAME\n");
        // Runs in the fresh folder, where the relative names x.def and x.lib of the arguments
        // resolve.
        const BinaryRun run = run_program(*tool, t.arguments, folder.string());
        ASSERT_EQ(run.status, 0) << run.standard_error;
        const Bytes bytes = read_file(folder / "x.lib");
        fs::remove_all(folder);
        Library library(LibrarySource{"x.lib", bytes.data(), bytes.size()});
        // One import member for each of the three exports; whatever else a tool puts into the
        // archive must not be counted.
        EXPECT_EQ(import_members(library), 3u);
        // The export name comes from the library, not from trimming the symbol: here "_Bar@4"
        // keeps its suffix as "Bar@4", while Debian's "_Sleep@4" imports "Sleep". NONAME leaves
        // the export name empty.
        expect_imports(library, {{"_Bar@4", "foo.dll", "Bar@4", false},
                               {"__imp__counter", "foo.dll", "counter", true},
                               {"_counter", nullptr, "", true},
                               {"__imp__Numbered", "foo.dll", "", false}});
        // The helper compares no ordinals, so the nameless import is looked up once more, this
        // time by its plain symbol.
        const LibraryAnswer numbered = library.find("_Numbered");
        ASSERT_EQ(numbered.kind, LibraryAnswer::Kind::import);
        EXPECT_TRUE(numbered.import.by_ordinal);
        EXPECT_EQ(numbered.import.ordinal, 7);
    }
}

}  // namespace
}  // namespace kavro::test
