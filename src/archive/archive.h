#pragma once
// Archives of object modules: the ar format of GNU and Microsoft tools (with the
// symbol-index members "/" and "/SYM64/", or "__.SYMDEF", and the long-name member
// "//"), and the OMF library (a library header record, modules aligned to its
// page size, the dictionary after them). Members are read in place; every offset
// and size is checked against the file, and a malformed archive raises the
// invalid-input failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavro::archive {

enum class ContainerKind { module, ar_archive, omf_library };

// What the first bytes say: an archive of either kind, or a single module.
ContainerKind detect_container(const std::uint8_t* data, std::size_t size);

struct Member {
    std::string name;  // the member's name, long names resolved, any folder part kept
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t file_offset = 0;  // of the member's header: the symbol index names members so
};

struct IndexedSymbol {
    std::string_view name;
    std::uint32_t member = 0;  // index into Archive::members
};

struct Archive {
    // Every member that holds a module or an import, in file order: the symbol
    // index and long-name members are not among them.
    std::vector<Member> members;
    // The archive's own symbol index (ar) or dictionary (OMF library), each name
    // with the member that defines it; empty when the archive has none.
    std::vector<IndexedSymbol> symbols;
    bool has_index = false;
};

Archive read_archive(const std::uint8_t* data, std::size_t size);

}  // namespace kavro::archive
