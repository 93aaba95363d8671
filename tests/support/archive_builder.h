#pragma once
// Builds archives of modules for the tests: the ar format in GNU's layout and in
// Microsoft's, with their symbol index and long names, and the OMF library, so
// that tests of archive input read as members in and members out.
#include <string>
#include <vector>

#include "support/omf_builder.h"

namespace kavro::test {

// A 32-bit field in big-endian order, as the first linker member holds them.
Bytes be32(std::uint32_t value);

struct ArchiveMember {
    std::string name;
    Bytes data;
    std::vector<std::string> symbols;  // the names the symbol index gives this member
};

enum class ArLayout {
    gnu,        // "/" (big-endian), "//" with names ended by "/\n", short names ended by "/"
    microsoft,  // "/" twice (the second little-endian and sorted), "//" with zero-ended names
};

// Names longer than 15 characters go to the long-name member.
Bytes ar_archive(const std::vector<ArchiveMember>& members, ArLayout layout = ArLayout::gnu);

// A 60-byte ar member header with these fields as written.
Bytes ar_header(const std::string& name, const std::string& size, const std::string& end = "`\n");

// An OMF library of the given page size: the header record, each module at a
// page boundary, the end record, and a dictionary of one block per 37 names. The
// names are not placed by the librarians' hash: readers find them by walking the
// buckets, a linker's lookup would not.
Bytes omf_library(const std::vector<ArchiveMember>& modules, std::size_t page_size = 16);

}  // namespace kavro::test
