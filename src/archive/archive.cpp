/*
 * Tries the ar signature first and the OMF library header second, and hands the bytes to the
 * matching reader; what neither test accepts counts as a single module, for which read_archive
 * raises the invalid-input failure.
 */
#include "archive/archive.h"

#include "archive/ar_archive.h"
#include "archive/omf_library.h"
#include "bytes/failure.h"

namespace kavro::archive {

ContainerKind detect_container(const std::uint8_t* data, std::size_t size) {
    if (has_ar_signature(data, size)) return ContainerKind::ar_archive;
    if (has_library_header(data, size)) return ContainerKind::omf_library;
    return ContainerKind::module;
}

Archive read_archive(const std::uint8_t* data, std::size_t size) {
    switch (detect_container(data, size)) {
        case ContainerKind::ar_archive: return read_ar_archive(data, size);
        case ContainerKind::omf_library: return read_omf_library(data, size);
        case ContainerKind::module: break;
    }
    fail_invalid_input();
}

}  // namespace kavro::archive
