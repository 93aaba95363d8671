#pragma once
// A COFF object file read in place: the header, the section table, the symbol
// table and the string table, in the ordinary layout and in the large ("bigobj")
// one. Every offset, size and count is checked against the file when the object
// is opened, so that the accessors below read only bytes that are there; a
// malformed object raises the invalid-input failure.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kavro::coff {

struct Section {
    std::string_view name;  // long names resolved through the string table
    std::uint32_t characteristics = 0;
    std::uint32_t virtual_address = 0;
    std::uint32_t size = 0;                // bytes of the section, data or not
    const std::uint8_t* data = nullptr;    // its bytes; none for uninitialised data
    const std::uint8_t* relocations = nullptr;  // the first relocation entry
    std::uint32_t relocation_count = 0;

    bool uninitialised() const;
    // Alignment in bytes (1 to 8192); 16 when the section states none.
    std::uint32_t alignment() const;
};

struct Symbol {
    std::string_view name;
    std::uint32_t value = 0;
    std::int32_t section = 0;  // 1-based; 0 undefined, -1 absolute, -2 debugging
    std::uint16_t type = 0;
    std::uint8_t storage_class = 0;
    std::uint8_t aux_count = 0;
    const std::uint8_t* aux = nullptr;  // the first auxiliary record, when aux_count > 0
};

// The fields of a section definition (the auxiliary record of a section's symbol)
// that COMDAT sections need.
struct SectionDefinition {
    std::uint8_t selection = 0;
    std::uint32_t associated_section = 0;  // 1-based, for associative COMDATs
};

struct Relocation {
    std::uint32_t address = 0;  // as written: section offset plus the section's address
    std::uint32_t symbol = 0;
    std::uint16_t type = 0;
};

class CoffObject {
public:
    // Reads the object; `bigobj` selects the large header and 20-byte symbols.
    CoffObject(const std::uint8_t* data, std::size_t size, bool bigobj);

    const std::vector<Section>& sections() const { return sections_; }
    std::uint32_t symbol_count() const { return symbol_count_; }
    // Whether entry `index` of the symbol table is a symbol rather than an
    // auxiliary record of the one before it.
    bool is_symbol(std::uint32_t index) const {
        return index < symbol_count_ && is_symbol_[index] != 0;
    }
    // Symbol `index`; the index must be a symbol (is_symbol).
    Symbol symbol(std::uint32_t index) const;
    // Its section number alone, without reading its name.
    std::int32_t symbol_section(std::uint32_t index) const;
    // The section definition held by the auxiliary record of a section symbol.
    SectionDefinition section_definition(const Symbol& symbol) const;
    // The file name of a .file symbol: its auxiliary records read as one field, up
    // to the first zero byte, or the string-table name they refer to.
    std::string_view file_name(const Symbol& symbol) const;
    std::size_t aux_size() const { return symbol_size_; }

    Relocation relocation(const Section& section, std::uint32_t k) const;

private:
    void read_sections(const std::uint8_t* table, std::uint32_t count);
    void read_symbols();
    std::string_view long_name(std::uint32_t offset) const;
    std::string_view section_name(const std::uint8_t* field) const;
    // Notes the bytes [start, start + count * width) of the file as one table,
    // checking that they lie inside it; gives their position.
    std::size_t claim(std::uint64_t start, std::uint64_t count, std::uint64_t width);
    void check_disjoint();

    struct FileRange {
        std::size_t start = 0;
        std::size_t end = 0;
    };

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t symbol_size_;
    const std::uint8_t* symbols_ = nullptr;
    std::uint32_t symbol_count_ = 0;
    const std::uint8_t* strings_ = nullptr;
    std::uint32_t strings_size_ = 0;
    std::vector<Section> sections_;
    std::vector<std::uint8_t> is_symbol_;
    std::vector<FileRange> claimed_;
};

// Whether a symbol is the definition of its section: a static symbol of value 0
// and no type, with an auxiliary record that holds the section definition.
bool is_section_definition(const Symbol& symbol);

}  // namespace kavro::coff
