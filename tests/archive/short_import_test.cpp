// The short import form: the export name each name type gives, the import type,
// malformed members, and the table of an archive's imports as a linker matches
// names against it.
#include <gtest/gtest.h>

#include <string>

#include "archive/short_import.h"
#include "bytes/failure.h"
#include "support/archive_builder.h"
#include "support/failure_of.h"
#include "library_set/library.h"

namespace kavro::test {
namespace {

using archive::ImportNameType;
using archive::ImportType;

Bytes short_import(const std::string& symbol, const std::string& dll, ImportType type,
                   ImportNameType name_type, std::uint16_t ordinal, const std::string& extra = "") {
    std::string strings = symbol + '\0' + dll + '\0';
    if (!extra.empty()) strings += extra + '\0';
    const auto kinds = static_cast<std::uint16_t>(static_cast<unsigned>(type) |
                                                  (static_cast<unsigned>(name_type) << 2));
    return cat({u16(0), u16(0xFFFF), u16(0), u16(0x014C), u32(0),
                u32(static_cast<std::uint32_t>(strings.size())), u16(ordinal), u16(kinds),
                Bytes(strings.begin(), strings.end())});
}

TEST(ShortImport, EachNameTypeGivesItsExportName) {
    const struct {
        std::string symbol;
        ImportNameType name_type;
        std::string extra, export_name;
        bool by_ordinal;
    } cases[] = {
        {"_Sleep@4", ImportNameType::ordinal, "", "", true},
        {"_Sleep@4", ImportNameType::name, "", "_Sleep@4", false},
        {"_Sleep@4", ImportNameType::noprefix, "", "Sleep@4", false},
        {"?f@@YAXXZ", ImportNameType::noprefix, "", "f@@YAXXZ", false},
        {"@fast@8", ImportNameType::noprefix, "", "fast@8", false},
        {"plain", ImportNameType::noprefix, "", "plain", false},
        {"_Sleep@4", ImportNameType::undecorate, "", "Sleep", false},
        {"@fast@8", ImportNameType::undecorate, "", "fast", false},
        {"_old", ImportNameType::exportas, "NewName", "NewName", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol + " " + std::to_string(static_cast<int>(c.name_type)));
        const Bytes member = short_import(c.symbol, "KERNEL32.dll", ImportType::code, c.name_type, 7, c.extra);
        const auto import = archive::read_short_import(member.data(), member.size());
        ASSERT_TRUE(import.has_value());
        EXPECT_EQ(import->symbol, c.symbol);
        EXPECT_EQ(import->dll, "KERNEL32.dll");
        EXPECT_EQ(import->export_name, c.export_name);
        EXPECT_EQ(import->by_ordinal, c.by_ordinal);
        EXPECT_EQ(import->ordinal, 7);
        EXPECT_EQ(import->machine, 0x014C);
    }
    for (const ImportType type : {ImportType::code, ImportType::data, ImportType::constant}) {
        const Bytes member = short_import("_x", "a.dll", type, ImportNameType::name, 0);
        EXPECT_EQ(archive::read_short_import(member.data(), member.size())->type, type);
    }
}

TEST(ShortImport, OtherMembersAreNotOfTheFormAndMalformedOnesAreInvalidInput) {
    const Bytes coff = {0x4C, 0x01, 0x00, 0x00, 0, 0, 0, 0};
    const Bytes bigobj = cat({u16(0), u16(0xFFFF), u16(2), u16(0x014C), Bytes(40, 0)});
    for (const Bytes& other : {coff, bigobj, Bytes{0, 0}}) {
        EXPECT_FALSE(archive::read_short_import(other.data(), other.size()).has_value());
    }

    const Bytes good = short_import("_x", "a.dll", ImportType::code, ImportNameType::name, 0);
    Bytes strings_past_end = good;
    strings_past_end[12] = 40;
    const Bytes no_dll_end(good.begin(), good.end() - 1);
    Bytes unended = no_dll_end;
    unended[12] -= 1;  // the size of the strings agrees, the DLL's name still has no end
    Bytes bad_name_type = good;
    bad_name_type[18] = 5 << 2;
    Bytes bad_type = good;
    bad_type[18] = 3;
    const Bytes no_exportas = short_import("_x", "a.dll", ImportType::code, ImportNameType::exportas, 0);
    const Bytes empty_dll = short_import("_x", "", ImportType::code, ImportNameType::name, 0);
    for (const Bytes& bad : {Bytes(good.begin(), good.begin() + 12), strings_past_end, no_dll_end, unended,
                             bad_name_type, bad_type, no_exportas, empty_dll}) {
        EXPECT_EQ(failure_of([&] { archive::read_short_import(bad.data(), bad.size()); }),
                  kInvalidInputMessage);
    }
}

TEST(LibraryImports, NamesAreMatchedAsALinkerMatchesThem) {
    const Bytes archive_bytes = ar_archive({
        {"k.dll", short_import("_Sleep@4", "KERNEL32.dll", ImportType::code, ImportNameType::undecorate, 1),
         {"_Sleep@4", "__imp__Sleep@4"}},
        {"m.dll", short_import("__iob", "msvcrt.dll", ImportType::data, ImportNameType::noprefix, 2),
         {"__imp___iob", "__iob"}},
        {"o.dll", short_import("_ByNumber", "ord.dll", ImportType::code, ImportNameType::ordinal, 9),
         {"_ByNumber", "__imp__ByNumber"}},
        {"x.o", module({}), {}},
        {"again.dll", short_import("_Sleep@4", "OTHER.dll", ImportType::code, ImportNameType::name, 3),
         {"_Sleep@4", "__imp__Sleep@4"}},
    });
    Library library(LibrarySource{"imports.lib", archive_bytes.data(), archive_bytes.size()});
    const struct {
        const char* name;
        const char* dll;  // nullptr: nothing answers
        const char* export_name;
        bool data;
        std::uint32_t member;
    } cases[] = {
        {"_Sleep@4", "KERNEL32.dll", "Sleep", false, 0},
        {"__imp__Sleep@4", "KERNEL32.dll", "Sleep", false, 0},
        {"__imp___iob", "msvcrt.dll", "_iob", true, 1},
        {"__iob", nullptr, "", true, 0},  // data has no stub to call
        {"_ByNumber", "ord.dll", "", false, 2},
        {"_Sleep", nullptr, "", false, 0},
        {"__imp_", nullptr, "", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LibraryAnswer answer = library.find(c.name);
        if (c.dll == nullptr) {
            EXPECT_NE(answer.kind, LibraryAnswer::Kind::import);
            continue;
        }
        ASSERT_EQ(answer.kind, LibraryAnswer::Kind::import);
        EXPECT_EQ(answer.import.dll, c.dll);
        EXPECT_EQ(answer.import.export_name, c.export_name);
        EXPECT_EQ(answer.import.data, c.data);
        EXPECT_EQ(answer.member, c.member);
    }
    const LibraryAnswer numbered = library.find("_ByNumber");
    EXPECT_EQ(numbered.import.ordinal, 9);
    EXPECT_TRUE(numbered.import.by_ordinal);
    // An import for another processor joins nothing, as in a linker's search.
    Bytes x64 = short_import("_Wide", "wide.dll", ImportType::code, ImportNameType::name, 0);
    x64[6] = 0x64;
    x64[7] = 0x86;
    const Bytes mixed = ar_archive({{"w.dll", x64, {"_Wide"}}});
    Library mixed_library(LibrarySource{"mixed.lib", mixed.data(), mixed.size()});
    EXPECT_EQ(mixed_library.find("_Wide").kind, LibraryAnswer::Kind::none);
}

}  // namespace
}  // namespace kavro::test
