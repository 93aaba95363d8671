#pragma once
// Archives as the fuzz target's input: the readers of the ar format, the OMF
// library and both import forms run over it, and the search of a library, and stop at the first broken
// property. A malformed archive or member ends in the invalid-input failure and
// nothing else; a read archive's members lie inside the input and its symbol
// index names only its members.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/short_import.h"
#include "bytes/failure.h"
#include "coff/import_member.h"
#include "library_set/library.h"

namespace kavro::fuzz {

inline std::string failure_other_than_invalid_input(const std::optional<Failure>& failure) {
    if (!failure || failure->message == kInvalidInputMessage) return {};
    return "an archive read failed with " + failure->message;
}

inline std::string check_archive_reading(const std::vector<std::uint8_t>& bytes) {
    if (archive::detect_container(bytes.data(), bytes.size()) == archive::ContainerKind::module) return {};
    std::string broken;
    const std::optional<Failure> failure = failure_of_run([&] {
        const archive::Archive read = archive::read_archive(bytes.data(), bytes.size());
        const std::uint8_t* end = bytes.data() + bytes.size();
        for (const archive::Member& member : read.members)
            if (member.data < bytes.data() || member.data > end ||
                static_cast<std::size_t>(end - member.data) < member.size)
                broken = "a member lies outside the archive";
        for (const archive::IndexedSymbol& symbol : read.symbols)
            if (symbol.member >= read.members.size()) broken = "the symbol index names no member";
        if (!broken.empty()) return;
        // Each member as an import, in either form; a malformed one fails alone.
        for (const archive::Member& member : read.members) {
            broken = failure_other_than_invalid_input(failure_of_run([&] {
                archive::read_short_import(member.data, member.size);
                coff::read_import_member(member.data, member.size);
            }));
            if (!broken.empty()) return;
        }
        // Searched as /L searches a library: every name of its index looked up.
        broken = failure_other_than_invalid_input(failure_of_run([&] {
            Library library(LibrarySource{"fuzz.lib", bytes.data(), bytes.size()});
            for (const archive::IndexedSymbol& symbol : read.symbols) library.find(symbol.name);
        }));
    });
    if (!broken.empty()) return broken;
    return failure_other_than_invalid_input(failure);
}

}  // namespace kavro::fuzz
