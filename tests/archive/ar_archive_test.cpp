// Archives in the ar format: members and their names in GNU's and Microsoft's
// layouts and in BSD's, the symbol index mapped to members, and malformed
// archives, which are invalid input.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "archive/archive.h"
#include "bytes/failure.h"
#include "support/archive_builder.h"
#include "support/coff_builder.h"
#include "support/failure_of.h"
#include "support/files.h"
#include "support/programs.h"
#include "support/run_binary.h"

namespace kavro::test {
namespace {

using archive::Archive;
using archive::ContainerKind;

Bytes text(std::string_view chars) { return Bytes(chars.begin(), chars.end()); }
Bytes text(const char* chars, std::size_t size) { return text(std::string_view(chars, size)); }

// The symbol index as names and the names of their members.
std::multimap<std::string, std::string> index_of(const Archive& archive) {
    std::multimap<std::string, std::string> index;
    for (const auto& symbol : archive.symbols)
        index.emplace(std::string(symbol.name), archive.members.at(symbol.member).name);
    return index;
}

Archive read(const Bytes& bytes) { return archive::read_archive(bytes.data(), bytes.size()); }

const std::vector<ArchiveMember> kMembers = {
    {"a.o", module({}), {"_a", "_shared"}},
    {"a-rather-long-member-name.o", text("odd"), {"_long"}},
    {"dir/sub/c.o", text("even"), {}},
    {"folder/with/a/long/name.obj", text("x"), {"_deep", "__imp__deep"}},
};

TEST(ArArchive, MembersNamesAndIndexInGnuAndMicrosoftLayouts) {
    for (const ArLayout layout : {ArLayout::gnu, ArLayout::microsoft}) {
        SCOPED_TRACE(layout == ArLayout::gnu ? "GNU" : "Microsoft");
        const Bytes bytes = ar_archive(kMembers, layout);
        EXPECT_EQ(archive::detect_container(bytes.data(), bytes.size()), ContainerKind::ar_archive);
        const Archive archive = read(bytes);
        ASSERT_EQ(archive.members.size(), kMembers.size());
        for (std::size_t i = 0; i < kMembers.size(); ++i) {
            EXPECT_EQ(archive.members[i].name, kMembers[i].name);
            EXPECT_EQ(Bytes(archive.members[i].data, archive.members[i].data + archive.members[i].size),
                      kMembers[i].data);
        }
        EXPECT_TRUE(archive.has_index);
        const std::multimap<std::string, std::string> expected = {
            {"_a", "a.o"}, {"_shared", "a.o"}, {"_long", "a-rather-long-member-name.o"},
            {"_deep", "folder/with/a/long/name.obj"}, {"__imp__deep", "folder/with/a/long/name.obj"}};
        EXPECT_EQ(index_of(archive), expected);
    }
}

TEST(ArArchive, BsdNamesAndIndexAnd64BitIndex) {
    // BSD: "#1/<length>", the name first in the member's contents; "__.SYMDEF"
    // holds (name offset, header offset) pairs and then the names.
    const Bytes member = cat({text("bsd-name.o\0\0", 12), text("body")});
    const std::uint32_t member_at = 8 + 60 + 24;
    const Bytes symdef = cat({u32(8), u32(0), u32(member_at), u32(8), text("_bsd\0\0\0\0", 8)});
    const Bytes bsd = cat({text("!<arch>\n"), ar_header("__.SYMDEF", "24"), symdef,
                           ar_header("#1/12", "16"), member});
    Archive archive = read(bsd);
    ASSERT_EQ(archive.members.size(), 1u);
    EXPECT_EQ(archive.members[0].name, "bsd-name.o");
    EXPECT_EQ(Bytes(archive.members[0].data, archive.members[0].data + archive.members[0].size), text("body"));
    EXPECT_EQ(index_of(archive), (std::multimap<std::string, std::string>{{"_bsd", "bsd-name.o"}}));

    // "/SYM64/": 64-bit big-endian count and offsets.
    const Bytes sym64 = cat({Bytes(7, 0), byte(1), Bytes(7, 0), byte(8 + 60 + 22), text("_wide"), byte(0)});
    const Bytes gnu64 = cat({text("!<arch>\n"), ar_header("/SYM64/", "22"), sym64,
                             ar_header("w.o/", "2"), text("ww")});
    archive = read(gnu64);
    EXPECT_EQ(index_of(archive), (std::multimap<std::string, std::string>{{"_wide", "w.o"}}));
}

TEST(ArArchive, WithoutAnIndexAndWithAnEmptyOne) {
    const Bytes bare = cat({text("!<arch>\n"), ar_header("x.o/", "1"), text("x"), text("\n"),
                            ar_header("y.o/", "0")});
    Archive archive = read(bare);
    EXPECT_FALSE(archive.has_index);
    ASSERT_EQ(archive.members.size(), 2u);
    EXPECT_EQ(archive.members[1].name, "y.o");
    EXPECT_EQ(archive.members[1].size, 0u);

    archive = read(ar_archive({{"z.o", text("z"), {}}}));
    EXPECT_TRUE(archive.has_index);
    EXPECT_TRUE(archive.symbols.empty());
}

// A COFF object that defines one routine.
Bytes object_defining(const std::string& symbol) {
    CoffBuilder coff;
    coff.external(symbol, 0, coff.section(".text", kCoffCode, {0xC3}));
    return coff.build();
}

TEST(ArArchive, ArchivesOfTheLibrariansOnThisMachine) {
    const struct {
        const char* tool;
        std::vector<std::string> arguments;
    } librarians[] = {
        {"i686-w64-mingw32-ar", {"rcs", "out.a", "a.obj", "a-long-object-file-name.obj"}},
        {"llvm-ar", {"rcs", "out.a", "a.obj", "a-long-object-file-name.obj"}},
        {"llvm-ar", {"--format=bsd", "rcs", "out.a", "a.obj", "a-long-object-file-name.obj"}},
        {"llvm-lib", {"/out:out.a", "a.obj", "a-long-object-file-name.obj"}},
    };
    for (const auto& librarian : librarians) {
        SCOPED_TRACE(librarian.tool + (" " + librarian.arguments[0]));
        const std::optional<std::string> tool = find_on_path(librarian.tool);
        if (!tool) GTEST_SKIP() << librarian.tool << " not found: install binutils-mingw-w64-i686 and llvm";
        const std::filesystem::path folder = fresh_folder("librarian");
        write_file(folder / "a.obj", object_defining("_alpha"));
        write_file(folder / "a-long-object-file-name.obj", object_defining("_beta"));
        const BinaryRun run = run_program(*tool, librarian.arguments, folder.string());
        const Bytes bytes = read_file(folder / "out.a");
        std::filesystem::remove_all(folder);
        ASSERT_EQ(run.status, 0) << run.standard_error;
        const Archive archive = read(bytes);
        ASSERT_EQ(archive.members.size(), 2u);
        EXPECT_EQ(archive.members[0].name, "a.obj");
        EXPECT_EQ(archive.members[1].name, "a-long-object-file-name.obj");
        EXPECT_EQ(Bytes(archive.members[1].data, archive.members[1].data + archive.members[1].size),
                  object_defining("_beta"));
        EXPECT_EQ(index_of(archive), (std::multimap<std::string, std::string>{
                                         {"_alpha", "a.obj"}, {"_beta", "a-long-object-file-name.obj"}}));
    }
}

TEST(ArArchive, MalformedArchivesAreInvalidInput) {
    const Bytes good = ar_archive(kMembers);
    const Bytes ms = ar_archive(kMembers, ArLayout::microsoft);
    const auto with_index = [](const Bytes& index) {
        return cat({text("!<arch>\n"), ar_header("/", std::to_string(index.size())), index,
                    Bytes(index.size() % 2, '\n'), ar_header("m.o/", "2"), text("mm")});
    };
    const std::uint32_t member_at = 8 + 60 + 14;  // after an index of 14 bytes
    // The first symbol's member number in the second linker member, made 0: that
    // member's contents follow the first linker member (count, 5 offsets, 35 bytes
    // of names, a byte of padding) and its own header.
    Bytes second_with_zero = ms;
    const std::size_t second_at = 8 + 60 + (4 + 4 * 5 + 35 + 1) + 60;
    second_with_zero[second_at + 4 + 4 * 4 + 4] = 0;
    second_with_zero[second_at + 4 + 4 * 4 + 5] = 0;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"truncated header", Bytes(good.begin(), good.begin() + 8 + 30)},
        {"truncated member", Bytes(good.begin(), good.end() - 2)},
        {"size past the end", cat({text("!<arch>\n"), ar_header("x.o/", "5"), text("abc\n")})},
        {"size not decimal", cat({text("!<arch>\n"), ar_header("x.o/", "1x"), text("ab")})},
        {"no size", cat({text("!<arch>\n"), ar_header("x.o/", "")})},
        {"header end", cat({text("!<arch>\n"), ar_header("x.o/", "1", "'\n"), text("x\n")})},
        {"long name past the names", cat({text("!<arch>\n"), ar_header("//", "4"), text("a/\n\n"),
                                          ar_header("/9", "0")})},
        {"long name without names", cat({text("!<arch>\n"), ar_header("/0", "0")})},
        {"index offset past the end", with_index(cat({be32(1), be32(4000), text("_x\0\0\0\0", 6)}))},
        {"index offset inside a member", with_index(cat({be32(1), be32(member_at + 1), text("_x\0\0\0\0", 6)}))},
        {"index count past its names", with_index(cat({be32(2), be32(0), text("\0\0", 2)}))},
        {"index name unended", with_index(cat({be32(1), be32(8 + 60 + 10), text("_x")}))},
        {"member number 0", second_with_zero},
        {"thin archive", cat({text("!<thin>\n"), ar_header("x.o/", "0")})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure_of([&] { read(c.bytes); }), kInvalidInputMessage);
    }
}

}  // namespace
}  // namespace kavro::test
