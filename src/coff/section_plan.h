#pragma once
// Where each section of a COFF object goes in the OMF module: which sections are
// carried, how they group into segments (as linkers for Windows group them), where
// each lies in its segment, and which become COMDAT records.
#include <cstdint>
#include <string_view>
#include <vector>

#include "coff/coff_object.h"
#include "coff/static_tables.h"

namespace kavro::coff {

enum class SectionRole : std::uint8_t {
    dropped,   // debugging information, linker directives and sections the linker removes
    ordinary,  // data of its segment at a fixed offset
    comdat,    // COMDAT records, which the conversion appends to the segment
};

struct SectionPlan {
    SectionRole role = SectionRole::dropped;
    std::uint16_t segment = 0;     // OMF segment index, from 1
    std::uint32_t offset = 0;      // ordinary: where the section begins in its segment
    std::uint32_t alignment = 1;   // bytes
    // COMDAT sections.
    std::uint32_t comdat_symbol = 0;  // the symbol the COMDAT defines
    std::uint8_t selection = 0;       // the COFF selection
    std::uint32_t padding = 0;        // zero bytes after it, so that the next COMDAT is aligned
};

struct SegmentPlan {
    std::string_view name;
    std::string_view class_name;
    std::uint32_t alignment = 1;  // bytes: the largest of its sections'
    // The SEGDEF length: its ordinary sections, and padding up to the alignment of
    // its first COMDAT, which the conversion places at this length.
    std::uint32_t length = 0;
    std::vector<std::uint32_t> sections;  // 0-based section numbers: ordinary ones in
                                          // layout order, then the COMDATs in theirs
    // Code the translation adds after the ordinary sections: the routines that call
    // the static constructors and destructors.
    std::uint32_t routines_offset = 0;
    std::uint32_t routines_size = 0;
};

// A routine that calls the entries of a table of static constructors or
// destructors, in the code segment; no calls: no routine.
struct StaticRoutine {
    std::vector<TableEntry> calls;  // in the order called
    std::uint32_t offset = 0;       // in the code segment
};

struct SectionLayout {
    std::vector<SectionPlan> sections;  // one per section of the object
    std::vector<SegmentPlan> segments;  // segment index i + 1
    std::uint16_t code_segment = 0;     // of the routines; 0 when there are none
    StaticRoutine constructors;
    StaticRoutine destructors;
};

SectionLayout plan_sections(const CoffObject& object);

// OMF alignment code of the SEGDEF attribute byte and the COMDAT align field for an
// alignment in bytes: the smallest OMF alignment that covers it.
std::uint8_t omf_alignment(std::uint32_t bytes);

}  // namespace kavro::coff
