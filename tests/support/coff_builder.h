#pragma once
// Builds COFF objects from their sections, symbols and relocations, in the
// ordinary layout or the large ("bigobj") one, so that tests of COFF input read as
// objects in and records out.
#include <cstdint>
#include <string>
#include <vector>

#include "support/omf_builder.h"

namespace kavro::test {

// Section characteristics: contents, alignment and access, as compilers write them.
inline constexpr std::uint32_t kCoffCode = 0x60500020;      // code, 16-byte aligned
inline constexpr std::uint32_t kCoffData = 0xC0300040;      // initialised data, 4-byte aligned
inline constexpr std::uint32_t kCoffReadOnly = 0x40300040;  // read-only data, 4-byte aligned
inline constexpr std::uint32_t kCoffBss = 0xC0300080;       // uninitialised data, 4-byte aligned
inline constexpr std::uint32_t kCoffComdat = 0x00001000;
inline constexpr std::uint32_t kCoffRemove = 0x00000800;
inline constexpr std::uint32_t kCoffInfo = 0x00000200;
// The same characteristics with another alignment in bytes.
std::uint32_t coff_aligned(std::uint32_t characteristics, std::uint32_t bytes);

inline constexpr std::uint16_t kDir32 = 0x0006;
inline constexpr std::uint16_t kRel32 = 0x0014;

inline constexpr std::uint8_t kExternalClass = 2;
inline constexpr std::uint8_t kStaticClass = 3;
inline constexpr std::uint8_t kWeakExternalClass = 105;

class CoffBuilder {
public:
    std::uint16_t machine = 0x014C;

    // Adds a section with its bytes; returns its number (from 1).
    std::int32_t section(std::string name, std::uint32_t characteristics, Bytes data);
    // Adds a section of uninitialised data.
    std::int32_t bss(std::string name, std::uint32_t characteristics, std::uint32_t size);
    void relocate(std::int32_t section, std::uint32_t offset, std::uint32_t symbol,
                  std::uint16_t type);

    // Adds a symbol; returns its index. `aux_records` 18-byte auxiliary records follow it.
    std::uint32_t symbol(std::string name, std::uint32_t value, std::int32_t section,
                         std::uint8_t storage_class, std::vector<Bytes> aux_records = {},
                         std::uint16_t type = 0);
    std::uint32_t external(std::string name, std::uint32_t value = 0, std::int32_t section = 0) {
        return symbol(std::move(name), value, section, kExternalClass);
    }
    std::uint32_t local(std::string name, std::uint32_t value, std::int32_t section) {
        return symbol(std::move(name), value, section, kStaticClass);
    }
    // The static symbol of a section with its section definition: the section's
    // name, value 0, and an auxiliary record with a COMDAT selection and the
    // section a COMDAT is associated with.
    std::uint32_t section_symbol(std::int32_t section, std::uint8_t selection = 0,
                                 std::uint32_t associated = 0);

    Bytes build() const;
    Bytes build_bigobj() const;

private:
    struct Relocation {
        std::uint32_t offset;
        std::uint32_t symbol;
        std::uint16_t type;
    };
    struct Section {
        std::string name;
        std::uint32_t characteristics;
        Bytes data;
        std::uint32_t size;
        std::vector<Relocation> relocations;
    };
    struct Symbol {
        std::string name;
        std::uint32_t value;
        std::int32_t section;
        std::uint8_t storage_class;
        std::vector<Bytes> aux;
        std::uint16_t type;
        bool section_definition;  // aux[0] holds the selection and associated section
    };
    Bytes build(bool bigobj) const;

    std::vector<Section> sections_;
    std::vector<Symbol> symbols_;
    std::uint32_t entries_ = 0;
};

// An OMF module as bytes: what the conversion of a COFF object starts from.
Bytes translated(const Bytes& coff);

}  // namespace kavro::test
