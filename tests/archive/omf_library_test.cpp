// OMF libraries: modules at page boundaries named from their THEADR, the
// dictionary mapped to modules, and malformed libraries, which are invalid input.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "archive/archive.h"
#include "bytes/failure.h"
#include "support/archive_builder.h"
#include "support/failure_of.h"

namespace kavro::test {
namespace {

using archive::Archive;
using archive::ContainerKind;

Bytes named_module(const std::string& title, std::initializer_list<Bytes> records) {
    Bytes bytes = record(0x80, name(title));
    for (const Bytes& r : records) bytes.insert(bytes.end(), r.begin(), r.end());
    const Bytes modend = record(0x8A, {0x00});
    bytes.insert(bytes.end(), modend.begin(), modend.end());
    return bytes;
}

const std::vector<ArchiveMember> kModules = {
    {"alpha", named_module("alpha.c", {record(0x96, cat({name(""), name("CODE")}))}), {"_alpha", "_one"}},
    // Longer than a page of 16 bytes, so that the next module starts pages later.
    {"beta", named_module("beta.c", {record(0x88, Bytes(40, 0x20))}), {"_beta"}},
    {"gamma", named_module("gamma.c", {}), {}},
};

std::multimap<std::string, std::string> index_of(const Archive& archive) {
    std::multimap<std::string, std::string> index;
    for (const auto& symbol : archive.symbols)
        index.emplace(std::string(symbol.name), archive.members.at(symbol.member).name);
    return index;
}

Archive read(const Bytes& bytes) { return archive::read_archive(bytes.data(), bytes.size()); }

TEST(OmfLibrary, ModulesAndDictionaryAtEachPageSize) {
    for (const std::size_t page : {16u, 512u}) {
        SCOPED_TRACE(page);
        const Bytes library = omf_library(kModules, page);
        EXPECT_EQ(archive::detect_container(library.data(), library.size()), ContainerKind::omf_library);
        const Archive archive = read(library);
        ASSERT_EQ(archive.members.size(), 3u);
        const char* names[] = {"alpha.c", "beta.c", "gamma.c"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(archive.members[i].name, names[i]);
            EXPECT_EQ(archive.members[i].file_offset % page, 0u);
            EXPECT_EQ(Bytes(archive.members[i].data, archive.members[i].data + archive.members[i].size),
                      kModules[i].data);
        }
        EXPECT_TRUE(archive.has_index);
        EXPECT_EQ(index_of(archive), (std::multimap<std::string, std::string>{
                                         {"_alpha", "alpha.c"}, {"_one", "alpha.c"}, {"_beta", "beta.c"}}));
    }
}

TEST(OmfLibrary, WhatTheFirstBytesSay) {
    const Bytes coff = {0x4C, 0x01, 0x00, 0x00};
    const struct {
        Bytes bytes;
        ContainerKind kind;
    } cases[] = {
        {named_module("m.c", {}), ContainerKind::module},
        {coff, ContainerKind::module},
        {{0xF0, 0x0D, 0x00}, ContainerKind::omf_library},  // a page of 16
        {{0xF0, 0x0E, 0x00}, ContainerKind::module},        // 17: no power of two
        {{0xF0, 0x01, 0x02}, ContainerKind::module},        // PowerPC's COFF machine
        {{0xF0}, ContainerKind::module},
        {{'!', '<', 'a', 'r', 'c', 'h', '>', '\n'}, ContainerKind::ar_archive},
        {{}, ContainerKind::module},
    };
    for (const auto& c : cases) EXPECT_EQ(archive::detect_container(c.bytes.data(), c.bytes.size()), c.kind);
}

TEST(OmfLibrary, MalformedLibrariesAreInvalidInput) {
    const Bytes good = omf_library(kModules);
    const std::size_t dictionary_at = good.size() - 512;
    Bytes dictionary_past_end = good;
    dictionary_past_end[7] = 2;  // two blocks
    Bytes page_to_nowhere = good;
    // The page of the second entry ("_alpha", after the module's own name): at the
    // word offset its bucket gives, after the name and its length.
    const std::size_t entry = dictionary_at + std::size_t{good[dictionary_at + 1]} * 2;
    page_to_nowhere[entry + 1 + good[entry]] = 2;  // a page inside alpha
    Bytes no_modend = omf_library({{"m", cat({record(0x80, name("m.c")), record(0x88, {0})}), {}}});
    Bytes unended(good.begin(), good.begin() + 16 * 6);
    Bytes not_a_module = good;
    not_a_module[16] = 0x88;
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"dictionary past the end", dictionary_past_end},
        {"page to nowhere", page_to_nowhere},
        {"module without MODEND", no_modend},
        {"no end record", unended},
        {"no module header", not_a_module},
        {"header cut short", {0xF0, 0x0D, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(failure_of([&] { read(c.bytes); }), kInvalidInputMessage);
    }
}

}  // namespace
}  // namespace kavro::test
