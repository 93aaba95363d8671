#include "coff/object_kind.h"

#include <algorithm>
#include <cstring>

#include "coff/coff_format.h"
#include "bytes/failure.h"
#include "bytes/byte_reader.h"

namespace kavro::coff {

namespace {

constexpr std::size_t kFileHeaderSize = 20;
// An anonymous object header: 0, 0xFFFF, version, machine, time stamp, class id,
// size of data; the large layout goes on from there.
constexpr std::size_t kAnonymousHeaderSize = 32;
constexpr std::size_t kClassIdAt = 12;

// Class ids, as their 16 bytes lie in the file.
constexpr std::uint8_t kBigobjClassId[16] = {0xC7, 0xA1, 0xBA, 0xD1, 0xEE, 0xBA, 0xA9, 0x4B,
                                             0xAF, 0x20, 0xFA, 0xF6, 0x6A, 0xA4, 0xDC, 0xB8};
constexpr std::uint8_t kWholeProgramClassId[16] = {0x38, 0xFE, 0xB3, 0x0C, 0xA5, 0xD9, 0xAB, 0x4D,
                                                   0xAC, 0x9B, 0xD6, 0xB6, 0x22, 0x26, 0x53, 0xC2};

// Machine fields of COFF objects for processors other than 32-bit x86. Machines
// whose first byte is an OMF record type (SH3's 0x01A2 reads as LIDATA) are left
// out, so that no record sequence is taken for a foreign object.
constexpr std::uint16_t kOtherMachines[] = {
    0x8664,                                          // x86-64
    0x01C0, 0x01C2, 0x01C4, 0xAA64, 0xA641, 0xA64E,  // ARM, Thumb, ARMv7, ARM64, ARM64EC, ARM64X
    0x0200,                                          // Itanium
    0x0166, 0x0168, 0x0169, 0x0266, 0x0366, 0x0466,  // MIPS
    0x01F0, 0x01F1, 0x01D3,                          // PowerPC, AM33
    0x5032, 0x5064, 0x5128, 0x6232, 0x6264, 0x9041, 0x0EBC,  // RISC-V, LoongArch, M32R, EFI
};

bool is_other_machine(std::uint16_t machine) {
    return std::find(std::begin(kOtherMachines), std::end(kOtherMachines), machine) !=
           std::end(kOtherMachines);
}

}  // namespace

bool for_other_processor(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || data[0] == 0x80 || data[0] == 0x82) return false;
    const std::uint16_t first = load_u16(data);
    if (is_other_machine(first)) return size >= kFileHeaderSize;
    // An anonymous header (a large-layout object, a short import) names its
    // machine after the signature and version.
    return first == 0 && load_u16(data + 2) == 0xFFFF && size >= 8 &&
           is_other_machine(load_u16(data + 6));
}

ObjectKind detect_object_kind(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return ObjectKind::not_coff;
    // An OMF module opens with THEADR or LHEADR.
    if (data[0] == 0x80 || data[0] == 0x82) return ObjectKind::not_coff;
    const std::uint16_t first = load_u16(data);
    if (first == kMachineI386) return ObjectKind::coff;
    if (first != 0 && for_other_processor(data, size)) fail_with(kOtherProcessorMessage);
    if (first != 0 || load_u16(data + 2) != 0xFFFF) return ObjectKind::not_coff;

    // An anonymous header: a large-layout object, a whole-program-optimisation
    // object, or something else (an import descriptor, say) that holds no code.
    if (size < kAnonymousHeaderSize) fail_invalid_input();
    if (for_other_processor(data, size)) fail_with(kOtherProcessorMessage);
    const std::uint16_t machine = load_u16(data + 6);
    const std::uint8_t* class_id = data + kClassIdAt;
    if (std::memcmp(class_id, kWholeProgramClassId, 16) == 0) fail_with(kWholeProgramMessage);
    if (std::memcmp(class_id, kBigobjClassId, 16) == 0 && machine == kMachineI386)
        return ObjectKind::coff_bigobj;
    fail_invalid_input();
}

}  // namespace kavro::coff
