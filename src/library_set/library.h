#pragma once
// An archive as a linker searches it: which member answers to a name, through
// the archive's symbol index where it has one (read once; no member is read for
// a name it does not hold), else through the names of every member, read once
// when the first name is asked for. A member answers as an object to convert or
// as an import of a DLL (the short form, or a member of GNU dlltool's long form,
// whose DLL is found through the descriptor member it refers to).
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/archive.h"
#include "library_set/set_plan.h"

namespace kavro {

struct LibraryAnswer {
    enum class Kind : std::uint8_t { none, object, import };
    Kind kind = Kind::none;
    std::uint32_t member = 0;
    GivenImport import;  // for an import
};

class Library {
public:
    explicit Library(const LibrarySource& source);

    LibraryAnswer find(std::string_view name);
    // The member as a module of the set: "libz.a(deflate.o)".
    SetSource member_source(std::uint32_t member) const;
    const archive::Archive& archive() const { return archive_; }

    // What a member is: an import (with its DLL found), or an object, or an import
    // library's own bookkeeping (descriptors, terminators), which joins nothing.
    enum class MemberKind : std::uint8_t { unread, object, import, bookkeeping };
    MemberKind kind_of(std::uint32_t member);
    const GivenImport& import_of(std::uint32_t member) const { return imports_.at(member); }

private:
    void index_every_member();
    std::optional<std::uint32_t> member_defining(std::string_view name);
    std::string dll_of_descriptor(std::string_view head_symbol);
    std::string read_dll_of_descriptor(std::string_view head_symbol);

    LibrarySource source_;
    archive::Archive archive_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
    bool indexed_every_member_ = false;
    std::vector<MemberKind> kinds_;
    std::unordered_map<std::uint32_t, GivenImport> imports_;
    // The DLL of each descriptor asked for: every export of a DLL names the same one.
    std::unordered_map<std::string_view, std::string> dll_of_head_;
    std::deque<std::string> owned_names_;  // "__imp_" names made for members without an index
};

}  // namespace kavro
