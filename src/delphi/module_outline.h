#pragma once
// What the Delphi linker sees of a converted module, read back from its bytes:
// each SEGDEF's names and length, and how many externals and LNAMES names it
// holds. Read after the conversion succeeded, so a
// record the conversion copied as it stood may be short: what it lacks is left
// out, and nothing here fails.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavro {

struct SegmentOutline {
    // By the name index over the LNAMES names and, copied under /C+, the LLNAMES
    // names; none for an index of 0 or past them.
    std::optional<std::string_view> name;
    std::optional<std::string_view> class_name;
    bool holds_bytes = false;  // a non-zero length, or the B bit (64 KiB or 4 GiB)
    bool use32 = false;        // the P bit: 32-bit code and offsets
};

struct ModuleOutline {
    std::uint32_t lnames_names = 0;        // the names of LNAMES (0x96) records alone
    std::uint32_t externals = 0;           // entries of EXTDEF (0x8C) records
    std::vector<SegmentOutline> segments;  // by segment index - 1, one per SEGDEF record
};

// The views point into `module`, which must outlive the outline.
ModuleOutline outline_of(const std::uint8_t* module, std::size_t size);

}  // namespace kavro
