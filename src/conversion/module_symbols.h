#pragma once
// The publics and externals a conversion wrote, each with its name as the module
// spells it and as the output carries it: what the Pascal unit for the module
// (/P) declares. Kept only when such a unit is asked for.
//
// Names are not copied: a symbol keeps the offset of its counted name in the
// input image and its position in the output, and the names are read from there
// (see ModuleSymbols::input_name). The input image and the output must therefore
// outlive the symbols' use; a mapped input whose pages were given back reads them
// from the file again.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

#include "omf/record.h"

namespace kavro {

enum class SymbolKind : std::uint8_t {
    Public,           // PUBDEF, a placed communal's PUBDEF, a COMDAT's first record
    External,         // EXTDEF, LEXTDEF, CEXTDEF
    PrintedCommunal,  // a communal left to the Pascal side as a byte array
};

struct ModuleSymbol {
    std::uint32_t input_offset = 0;     // of the counted name in the input image
    std::uint32_t output_position = 0;  // of the counted name in the output
    std::uint32_t size = 0;             // printed communals: their size in bytes
    std::uint16_t segment = 0;          // publics: the segment index of their base, 0 for none
    SymbolKind kind = SymbolKind::Public;
    bool import = false;  // externals: the import prefix __imp_ was removed
};

// A reference through an import pointer that stayed a read of the cell: the
// instruction in front of it is none that the rewriting knows.
struct UnrewrittenReference {
    std::uint32_t external_index = 0;  // OMF external index (from 1) of the import
    std::uint32_t position = 0;        // output offset of the fixup location
};

class ModuleSymbols {
public:
    // In the order written. Externals (External and PrintedCommunal) come in the
    // order of their external indices: the k-th of them is external k. Kept in
    // blocks, so that a module of many symbols never holds two copies while the
    // list grows.
    std::deque<ModuleSymbol> list;
    std::vector<UnrewrittenReference> unrewritten;  // in the order found
    // The input image the names were read from; a mapped input gives back its
    // pages behind a pass over the names (see InputImage::release_behind).
    InputImage input;
    const std::uint8_t* output = nullptr;  // the finished output; set when the conversion ends

    std::string_view input_name(const ModuleSymbol& symbol) const {
        return counted(input.data + symbol.input_offset);
    }
    std::string_view output_name(const ModuleSymbol& symbol) const {
        return counted(output + symbol.output_position);
    }

    auto begin() const { return list.begin(); }
    auto end() const { return list.end(); }
    std::size_t size() const { return list.size(); }
    bool empty() const { return list.empty(); }
    const ModuleSymbol& operator[](std::size_t i) const { return list[i]; }

private:
    static std::string_view counted(const std::uint8_t* at) {
        return {reinterpret_cast<const char*>(at + 1), at[0]};
    }
};

}  // namespace kavro
