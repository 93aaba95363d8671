#pragma once
// Converted modules linked in simulation, as an OMF linker lays them out: segment
// i of module m at 0x1000000 * (m + 1) + 0x100000 * i, the publics by name, the
// data, and every fixup with the address it reaches. Read every module, then
// link; a check that needs the bytes as a loader finds them settles the fixups.
// The records are read on their own here, so that the check does not lean on the
// converters it checks.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/omf_builder.h"

namespace kavro::test {

class OmfLink {
public:
    struct Fixup {
        bool self_relative;
        std::uint32_t target;  // the address of the target itself
    };
    std::map<std::string, std::uint32_t> publics;
    std::vector<std::set<std::string>> publics_of;  // per module
    std::map<std::uint32_t, std::uint8_t> image;  // by address
    std::map<std::uint32_t, Fixup> fixups;        // by the address of the 4 bytes

    static std::uint32_t module_base(std::size_t module) {
        return 0x1000000u * static_cast<std::uint32_t>(module + 1);
    }
    static std::uint32_t segment_base(std::size_t module, std::uint16_t segment) {
        return module_base(module) + 0x100000u * segment;
    }

    // Reads the next module; its records must hold only what a converted module
    // holds (Offset32 fixups without threads or displacements, publics in segments).
    void read(const Bytes& module);
    // Binds every fixup to its target, once all modules are read: a public of any
    // module, or the address `unresolved` gives a name no module defines.
    void link(const std::function<std::uint32_t(const std::string&)>& unresolved);
    // Writes each bound fixup's value into the image, the data's addend included.
    void settle();

    std::uint32_t u32_at(std::uint32_t address) const;
    std::uint8_t byte_at(std::uint32_t address) const;

private:
    struct PendingFixup {
        std::uint32_t at;
        bool self_relative;
        std::string external;   // the external's name, or empty for a segment
        std::uint32_t segment;  // the segment's base
    };
    std::vector<PendingFixup> pending_;
};

}  // namespace kavro::test
