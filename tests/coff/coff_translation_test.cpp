// COFF objects translated into OMF: each construct becomes the records an OMF
// compiler writes for it, which the conversion then reads as any other module.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "coff/translate_coff.h"
#include "front/conversion.h"
#include "support/coff_builder.h"
#include "support/omf_listing.h"

namespace kavro::test {
namespace {

constexpr std::int16_t kDebugSection = -2;
constexpr std::uint8_t kFileClass = 103;

// The records of `module` whose types are among `types`, in order.
std::vector<Rec> of_types(const Bytes& module, std::initializer_list<std::uint8_t> types) {
    std::vector<Rec> found;
    for (const Rec& r : records_of(module))
        if (std::find(types.begin(), types.end(), r.type) != types.end()) found.push_back(r);
    return found;
}

// The lines of a module's listing that begin with one of `kinds`.
std::vector<std::string> listed(const Bytes& module, std::initializer_list<std::string> kinds) {
    std::vector<std::string> lines;
    std::istringstream listing(omf_listing(module));
    // A kind must match at the very start of the line and be followed by a space, so asking for
    // PUBDEF does not bring in LPUBDEF lines.
    for (std::string line; std::getline(listing, line);)
        for (const std::string& kind : kinds)
            if (line.rfind(kind + " ", 0) == 0) lines.push_back(line);
    return lines;
}

// A 32-bit SEGDEF without a frame or offset, so the alignment in the top three bits of
// `attributes` must not be 0. The closing index 1 is the overlay name, the empty first name of the
// list.
Bytes segdef(std::uint8_t attributes, std::uint32_t length, std::uint16_t segment_name,
             std::uint16_t class_name) {
    return record(0x99, cat({{attributes}, u32(length), index(segment_name), index(class_name), {0x01}}));
}

// A fixup as OMF compilers write 32-bit flat code: Offset32, frame FLAT (group 1),
// no displacement; target T4 (a segment) or T6 (an external).
Bytes fixup(bool self_relative, std::uint16_t at, std::uint8_t target_method, std::uint8_t datum) {
    // The first two bytes hold a 10-bit offset, so `at` must be below 1024; the indexes are
    // written in their one-byte form, so `datum` must be below 0x80. Example: to_external(0x3F8,
    // 1) gives E7 F8 16 01 01, where E7 is E4 with the two high bits of the offset and 16 is 14
    // with target method 2.
    return {static_cast<std::uint8_t>((self_relative ? 0xA4 : 0xE4) | (at >> 8)),
            static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(0x14 | target_method), 0x01, datum};
}
// The last argument counts from 1: segments in the order of their SEGDEF records, externals in the
// one numbering that EXTDEF and COMDEF entries share.
Bytes to_segment(std::uint16_t at, std::uint8_t segment) { return fixup(false, at, 0, segment); }
Bytes to_external(std::uint16_t at, std::uint8_t external) { return fixup(false, at, 2, external); }
Bytes relative_to_segment(std::uint16_t at, std::uint8_t segment) { return fixup(true, at, 0, segment); }
Bytes relative_to_external(std::uint16_t at, std::uint8_t external) { return fixup(true, at, 2, external); }

TEST(CoffTranslation, WritesTheModuleOfAnOmfCompiler) {
    CoffBuilder coff;
    // push ebp; call _f; mov eax, [_values + 4]; pop ebp; ret
    const Bytes code = {0x55, 0xE8, 0, 0, 0, 0, 0xA1, 4, 0, 0, 0, 0x5D, 0xC3};
    const std::int32_t text = coff.section(".text", kCoffCode, code);
    const std::int32_t data = coff.section(".data", kCoffData, cat({u32(1), u32(2)}));
    coff.symbol(".file", 0, kDebugSection, kFileClass, {Bytes{'t', '.', 'c'}});
    coff.section_symbol(text);
    const std::uint32_t data_section = coff.section_symbol(data);
    coff.external("_main", 0, text);
    const std::uint32_t f = coff.external("_f");
    coff.external("_values", 0, data);
    coff.relocate(text, 2, f, kRel32);
    // The load refers to the section symbol of .data and not to _values, so _values is only a
    // public here and _f is the sole external.
    coff.relocate(text, 7, data_section, kDir32);

    // The definitions come first, since names, segments and externals must exist before an index
    // can refer to them. After that each LEDATA with relocations is followed at once by its own
    // FIXUPP, because fixup offsets count from the start of the data record before them.
    EXPECT_EQ(records_of(translated(coff.build())),
              recs({
                  record(0x80, name("t.c")),
                  record(0x96, cat({name(""), name("FLAT"), name("_TEXT"), name("CODE"), name("_DATA"),
                                    name("DATA")})),
                  segdef(0x69, 13, 3, 4),  // paragraph aligned, public, 32-bit
                  segdef(0xA9, 8, 5, 6),   // doubleword aligned
                  record(0x9A, {0x02}),    // GRPDEF FLAT, which every fixup takes as its frame
                  record(0x8C, cat({name("_f"), {0x00}})),
                  record(0x91, cat({{0x00, 0x01}, name("_main"), u32(0), {0x00}})),
                  record(0x91, cat({{0x00, 0x02}, name("_values"), u32(0), {0x00}})),
                  record(0xA1, cat({{0x01}, u32(0), code})),
                  // The call self-relative to the external; the load segment-relative to
                  // _DATA, with the addend 4 left in the data.
                  record(0x9D, cat({relative_to_external(2, 1), to_segment(7, 2)})),
                  record(0xA1, cat({{0x02}, u32(0), u32(1), u32(2)})),
                  record(0x8A, {0x00}),
              }));
}

struct SymbolCase {
    const char* what;
    // Adds symbols to an object whose sections 1 and 2 are .text and .data.
    std::function<void(CoffBuilder&)> add;
    std::vector<Bytes> definitions;
};

TEST(CoffTranslation, SymbolsBecomeExternalAndPublicDefinitions) {
    // The section number decides: above 0 the symbol is defined in that section, -1 makes it
    // absolute, and 0 leaves it undefined, or a common whose size is the value when that is not
    // zero.
    const SymbolCase cases[] = {
        {"a public", [](CoffBuilder& c) { c.external("_f", 4, 1); },
         {record(0x91, cat({{0x00, 0x01}, name("_f"), u32(4), {0x00}}))}},
        {"a static: no public of any kind", [](CoffBuilder& c) { c.local("_s", 8, 2); }, {}},
        {"an undefined symbol", [](CoffBuilder& c) { c.external("_u"); },
         {record(0x8C, cat({name("_u"), {0x00}}))}},
        {"a weak external, as an external of its name",
         [](CoffBuilder& c) { c.symbol("_w", 0, 0, kWeakExternalClass, {cat({u32(0), u32(1)})}); },
         {record(0x8C, cat({name("_w"), {0x00}}))}},
        {"commons, as NEAR communals with lengths of every width",
         [](CoffBuilder& c) {
             // A length up to 0x80 is its own single byte; longer ones take a prefix of 81, 84 or
             // 88 and then 2, 3 or 4 bytes, low byte first. So 0x100 becomes 81 00 01, while 0x80
             // stays 80.
             c.external("_c1", 4);
             c.external("_c2", 0x80);
             c.external("_c3", 0x100);
             c.external("_c4", 0x12345);
             c.external("_c5", 0x1234567);
         },
         {record(0xB0, cat({name("_c1"), {0x00, 0x62, 0x04}, name("_c2"), {0x00, 0x62, 0x80},
                            name("_c3"), {0x00, 0x62, 0x81, 0x00, 0x01}, name("_c4"),
                            {0x00, 0x62, 0x84, 0x45, 0x23, 0x01}, name("_c5"),
                            {0x00, 0x62, 0x88, 0x67, 0x45, 0x23, 0x01}}))}},
        {"externals and communals numbered in symbol order, a record for each run",
         [](CoffBuilder& c) {
             // EXTDEF and COMDEF entries draw on one numbering, in which _b is 2. Gathering _a, _c
             // and _d in one record would move _b to 4, and a fixup to external 2 would reach
             // another symbol.
             c.external("_a");
             c.external("_b", 16);
             c.external("_c");
             c.external("_d");
         },
         {record(0x8C, cat({name("_a"), {0x00}})), record(0xB0, cat({name("_b"), {0x00, 0x62, 0x10}})),
          record(0x8C, cat({name("_c"), {0x00}, name("_d"), {0x00}}))}},
        {"an absolute public, with frame 0",
         [](CoffBuilder& c) { c.external("_abs", 0x1234, -1); },
         {record(0x91, cat({{0x00, 0x00, 0x00, 0x00}, name("_abs"), u32(0x1234), {0x00}}))}},
        {"a static absolute symbol, a mark for the linker: nothing",
         [](CoffBuilder& c) { c.local("@feat.00", 1, -1); }, {}},
        {"section symbols and file names: nothing",
         [](CoffBuilder& c) {
             c.section_symbol(1);
             c.section_symbol(2);
             c.symbol(".file", 0, kDebugSection, kFileClass, {Bytes{'t', '.', 'c'}});
         },
         {}},
        {"a symbol of a debugging section: nothing",
         [](CoffBuilder& c) { c.external("_x", 0, c.section(".debug$S", 0x42100040, Bytes(8))); }, {}},
        {"publics in symbol order, a record for each run of one segment",
         [](CoffBuilder& c) {
             // A PUBDEF record names one segment for all its entries, so _c ends the first run,
             // and _d opens a third record instead of going back to join _a and _b.
             c.external("_a", 0, 1);
             c.external("_b", 2, 1);
             c.external("_c", 0, 2);
             c.external("_d", 4, 1);
         },
         {record(0x91, cat({{0x00, 0x01}, name("_a"), u32(0), {0x00}, name("_b"), u32(2), {0x00}})),
          record(0x91, cat({{0x00, 0x02}, name("_c"), u32(0), {0x00}})),
          record(0x91, cat({{0x00, 0x01}, name("_d"), u32(4), {0x00}}))}},
    };
    for (const SymbolCase& c : cases) {
        SCOPED_TRACE(c.what);
        CoffBuilder coff;
        coff.section(".text", kCoffCode, Bytes(16, 0x90));
        coff.section(".data", kCoffData, Bytes(8));
        c.add(coff);
        std::vector<Rec> expected;
        for (const Bytes& r : c.definitions) expected.push_back(rec(r));
        // The local forms 0xB4 and 0xB7 are in the filter too, so a static symbol that came out as
        // a local definition would fail the comparison.
        EXPECT_EQ(of_types(translated(coff.build()), {0x8C, 0xB0, 0xB4, 0x91, 0xB7}), expected);
    }
}

struct RelocationCase {
    const char* what;
    // Adds the target to an object whose .text holds A1 08 00 00 00 (a load from
    // target + 8); returns its symbol.
    std::function<std::uint32_t(CoffBuilder&)> target;
    std::uint16_t type;
    std::uint32_t addend;    // the 4 bytes after A1 in the output
    Bytes fixup;             // the FIXUP subrecord; none when empty
};

TEST(CoffTranslation, RelocationsBecomeFixupsWithTheAddendInTheData) {
    // The 8 already in the code stays part of each result, and the offset of a defined target is
    // added to it. For .data$b, the first .data holds 4 bytes and alignment 16 moves it to 16, so
    // the field becomes 8 + 16 = 24 with a fixup to segment 2.
    const RelocationCase cases[] = {
        {"DIR32 to an undefined symbol", [](CoffBuilder& c) { return c.external("_x"); }, kDir32, 8,
         to_external(1, 1)},
        {"REL32 to an undefined symbol", [](CoffBuilder& c) { return c.external("_x"); }, kRel32, 8,
         relative_to_external(1, 1)},
        {"DIR32 to a section that follows another in its segment: its offset is added",
         [](CoffBuilder& c) {
             c.section(".data", kCoffData, Bytes(4));
             return c.section_symbol(c.section(".data$b", coff_aligned(kCoffData, 16), Bytes(4)));
         },
         kDir32, 8 + 16, to_segment(1, 2)},
        {"DIR32 to a static symbol: its offset is added",
         [](CoffBuilder& c) { return c.local("_s", 4, c.section(".rdata", kCoffReadOnly, Bytes(8))); },
         kDir32, 8 + 4, to_segment(1, 2)},
        {"REL32 to a public of the same section", [](CoffBuilder& c) { return c.external("_f", 0x10, 1); },
         kRel32, 8 + 0x10, relative_to_segment(1, 1)},
        {"DIR32 to an absolute symbol: its value is stored, no fixup",
         [](CoffBuilder& c) { return c.external("_abs", 0x1000, -1); }, kDir32, 0x1008, {}},
        {"DIR32 into a COMDAT: through the COMDAT's external, with the offset in it",
         [](CoffBuilder& c) {
             // Where a COMDAT ends up is settled at link time, so its parts have no fixed offset
             // in the segment yet. The fixup names the external _k, which stands at the COMDAT's
             // start, and the 4 of $label goes into the data: 8 + 4 = 12.
             const std::int32_t s = c.section(".rdata$k", kCoffReadOnly | kCoffComdat, Bytes(8));
             c.section_symbol(s, 2);
             c.external("_k", 0, s);
             return c.local("$label", 4, s);
         },
         kDir32, 8 + 4, to_external(1, 1)},
    };
    for (const RelocationCase& c : cases) {
        SCOPED_TRACE(c.what);
        CoffBuilder coff;
        const Bytes code = {0xA1, 0x08, 0, 0, 0, 0xC3};
        const std::int32_t text = coff.section(".text", kCoffCode, code);
        coff.relocate(text, 1, c.target(coff), c.type);
        const Bytes module = translated(coff.build());
        const std::vector<Rec> data = of_types(module, {0xA1, 0x9D});
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(data[0], rec(record(0xA1, cat({{0x01}, u32(0), {0xA1}, u32(c.addend), {0xC3}}))));
        // An empty fixup stands for a value fully known at translation: nothing in the whole
        // module may then be fixed up. Otherwise the FIXUPP must come right after the data it
        // applies to.
        if (c.fixup.empty()) {
            EXPECT_TRUE(of_types(module, {0x9D}).empty());
        } else {
            ASSERT_GE(data.size(), 2u);
            EXPECT_EQ(data[1], rec(record(0x9D, c.fixup)));
        }
    }
}

struct SectionEntry {
    const char* name;
    std::uint32_t characteristics;
    std::uint32_t size;
};

struct SegmentCase {
    const char* what;
    std::vector<SectionEntry> sections;  // each gets a public _s<n> at its start
    std::vector<std::string> listing;   // the SEGDEF and PUBDEF lines
};

TEST(CoffTranslation, SectionsGroupIntoSegmentsAsLinkersForWindowsGroupThem) {
    // In the first case 16-byte alignment puts .text at 0, .text$mn at 0x10 and .text$x at 0x20,
    // and the last 4 bytes make the length 0x24. The publics still come in symbol order, not by
    // offset. OMF has no 8-byte or 32-byte alignment, so 8 becomes paragraph (0x69) and 32 becomes
    // the 256-byte page (0x89). In the last case .drectve is left out by its name, as its
    // characteristics are those of ordinary data.
    const SegmentCase cases[] = {
        {"by the name before $, in the order of the text after it",
         {{".text$x", kCoffCode, 4}, {".text", kCoffCode, 4}, {".text$mn", kCoffCode, 4}},
         {"SEGDEF _TEXT class 'CODE' attributes 0x69 length 0x24", "PUBDEF _TEXT+0x20 _s1",
          "PUBDEF _TEXT+0x0 _s2", "PUBDEF _TEXT+0x10 _s3"}},
        {"GCC's subsections with their base section",
         {{".text", kCoffCode, 6}, {".text.unlikely", coff_aligned(kCoffCode, 4), 2},
          {".rdata", kCoffReadOnly, 4}, {".rdata.cst4", kCoffReadOnly, 4}},
         {"SEGDEF _TEXT class 'CODE' attributes 0x69 length 0xA", "SEGDEF CONST class 'CONST' attributes 0xA9 length 0x8",
          "PUBDEF _TEXT+0x0 _s1", "PUBDEF _TEXT+0x8 _s2", "PUBDEF CONST+0x0 _s3", "PUBDEF CONST+0x4 _s4"}},
        {"the four sections of every compiler as the segments of OMF compilers",
         {{".text", kCoffCode, 1}, {".data", kCoffData, 2}, {".rdata", kCoffReadOnly, 3}, {".bss", kCoffBss, 4}},
         {"SEGDEF _TEXT class 'CODE' attributes 0x69 length 0x1", "SEGDEF _DATA class 'DATA' attributes 0xA9 length 0x2",
          "SEGDEF CONST class 'CONST' attributes 0xA9 length 0x3", "SEGDEF _BSS class 'BSS' attributes 0xA9 length 0x4",
          "PUBDEF _TEXT+0x0 _s1", "PUBDEF _DATA+0x0 _s2", "PUBDEF CONST+0x0 _s3", "PUBDEF _BSS+0x0 _s4"}},
        {"any other section keeps its name, with the class its contents give",
         {{".CRT$XLB", kCoffReadOnly, 4}, {".tls$", kCoffData, 4}, {".text2", kCoffCode, 1}, {".udata", kCoffBss, 8}},
         {"SEGDEF .CRT class 'CONST' attributes 0xA9 length 0x4", "SEGDEF .tls class 'DATA' attributes 0xA9 length 0x4",
          "SEGDEF .text2 class 'CODE' attributes 0x69 length 0x1", "SEGDEF .udata class 'BSS' attributes 0xA9 length 0x8",
          "PUBDEF .CRT+0x0 _s1", "PUBDEF .tls+0x0 _s2", "PUBDEF .text2+0x0 _s3", "PUBDEF .udata+0x0 _s4"}},
        {"alignments: the smallest OMF alignment that covers each",
         {{".a1", coff_aligned(kCoffData, 1), 1}, {".a2", coff_aligned(kCoffData, 2), 1},
          {".a4", coff_aligned(kCoffData, 4), 1}, {".a8", coff_aligned(kCoffData, 8), 1},
          {".a16", coff_aligned(kCoffData, 16), 1}, {".a32", coff_aligned(kCoffData, 32), 1},
          {".a256", coff_aligned(kCoffData, 256), 1}},
         {"SEGDEF .a1 class 'DATA' attributes 0x29 length 0x1", "SEGDEF .a2 class 'DATA' attributes 0x49 length 0x1",
          "SEGDEF .a4 class 'DATA' attributes 0xA9 length 0x1", "SEGDEF .a8 class 'DATA' attributes 0x69 length 0x1",
          "SEGDEF .a16 class 'DATA' attributes 0x69 length 0x1", "SEGDEF .a32 class 'DATA' attributes 0x89 length 0x1",
          "SEGDEF .a256 class 'DATA' attributes 0x89 length 0x1", "PUBDEF .a1+0x0 _s1", "PUBDEF .a2+0x0 _s2",
          "PUBDEF .a4+0x0 _s3", "PUBDEF .a8+0x0 _s4", "PUBDEF .a16+0x0 _s5", "PUBDEF .a32+0x0 _s6",
          "PUBDEF .a256+0x0 _s7"}},
        {"a segment is aligned for the most aligned of its sections",
         {{".data", kCoffData, 3}, {".data$a", coff_aligned(kCoffData, 32), 1}},
         {"SEGDEF _DATA class 'DATA' attributes 0x89 length 0x21", "PUBDEF _DATA+0x0 _s1", "PUBDEF _DATA+0x20 _s2"}},
        {"debugging information, directives and what the linker removes: no segment",
         {{".debug$S", 0x42100040, 4}, {".debug_info", 0x42100040, 4}, {".drectve", kCoffData, 4},
          {".llvm_addrsig", kCoffRemove, 4}, {".sxdata", kCoffInfo, 4}, {".stab", 0x42100040, 4}},
         {}},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.what);
        CoffBuilder coff;
        int n = 0;
        for (const SectionEntry& entry : c.sections) {
            // Bit 0x80 marks uninitialised contents. Such a section has a size but no bytes in the
            // object, so it has to be added by its length.
            const bool uninitialised = (entry.characteristics & 0x80) != 0;
            const std::int32_t s = uninitialised ? coff.bss(entry.name, entry.characteristics, entry.size)
                                                 : coff.section(entry.name, entry.characteristics, Bytes(entry.size));
            coff.external("_s" + std::to_string(++n), 0, s);
        }
        EXPECT_EQ(listed(translated(coff.build()), {"SEGDEF", "PUBDEF"}), c.listing);
    }
}

// A section without contents still takes up room: .data$a covers the first 0x10 bytes of _DATA, so
// the only data record starts at 0x10 and the segment is 0x14 long.
TEST(CoffTranslation, UninitialisedDataHasNoDataRecords) {
    CoffBuilder coff;
    coff.bss(".bss", kCoffBss, 0x40);
    coff.bss(".data$a", kCoffBss, 0x10);
    coff.section(".data$b", kCoffData, {1, 2, 3, 4});
    EXPECT_EQ(listed(translated(coff.build()), {"SEGDEF", "LEDATA", "LIDATA"}),
              (std::vector<std::string>{"SEGDEF _BSS class 'BSS' attributes 0xA9 length 0x40",
                                        "SEGDEF _DATA class 'DATA' attributes 0xA9 length 0x14",
                                        "LEDATA _DATA+0x10, 4 bytes"}));
}

TEST(CoffTranslation, DataRecordsHoldAtMost1024BytesAndKeepEveryRelocationWhole) {
    // A relocation at 1020 (its last byte is the 1,024th); at 2046 and 1021, each
    // would straddle a record boundary, which moves before it.
    CoffBuilder coff;
    const std::int32_t data = coff.section(".data", kCoffData, Bytes(2100, 0));
    const std::uint32_t x = coff.external("_x");
    // From 1024, a full record would end at 2048 and cut the field at 2046 to 2049, so it stops
    // after 1022 bytes and leaves 54. In .rdata the field at 1021 to 1024 shortens the first
    // record to 1021 bytes; the next starts there, is full, and ends at 2045, leaving 955.
    for (const std::uint32_t offset : {1016u, 1020u, 2046u}) coff.relocate(data, offset, x, kDir32);
    const std::int32_t more = coff.section(".rdata", kCoffReadOnly, Bytes(3000, 0));
    coff.relocate(more, 1021, x, kDir32);
    EXPECT_EQ(listed(translated(coff.build()), {"LEDATA"}),
              (std::vector<std::string>{"LEDATA _DATA+0x0, 1024 bytes", "LEDATA _DATA+0x400, 1022 bytes",
                                        "LEDATA _DATA+0x7FE, 54 bytes", "LEDATA CONST+0x0, 1021 bytes",
                                        "LEDATA CONST+0x3FD, 1024 bytes", "LEDATA CONST+0x7FD, 955 bytes"}));
    std::vector<Rec> fixups = of_types(translated(coff.build()), {0x9D});
    // Offsets start again in each record: 1016 and 1020 are 0x3F8 and 0x3FC in the first, while
    // 2046 and 1021 each open their record at 0. The three data records without relocations have
    // no FIXUPP.
    EXPECT_EQ(fixups, recs({record(0x9D, cat({to_external(0x3F8, 1), to_external(0x3FC, 1)})),
                            record(0x9D, to_external(0, 1)), record(0x9D, to_external(0, 1))}));
}

// The relocation count in a section header has 16 bits, so 70000 needs the overflow form, in which
// the first relocation entry carries the real count and must not be turned into a fixup itself.
TEST(CoffTranslation, MoreThan65534RelocationsAreRead) {
    CoffBuilder coff;
    const std::uint32_t count = 70000;
    const std::int32_t data = coff.section(".data", kCoffData, Bytes(4 * count, 0));
    const std::uint32_t x = coff.external("_x");
    for (std::uint32_t k = 0; k < count; ++k) coff.relocate(data, 4 * k, x, kDir32);
    std::size_t fixups = 0;
    // Each fixup here takes 5 bytes, since _x has the one-byte index 1.
    for (const Rec& r : of_types(translated(coff.build()), {0x9D})) fixups += r.contents.size() / 5;
    EXPECT_EQ(fixups, count);
}

TEST(CoffTranslation, ComdatsBecomeComdatRecordsOfTheirGroupsSegment) {
    CoffBuilder coff;
    const std::int32_t text = coff.section(".text", kCoffCode, {0xE8, 0, 0, 0, 0, 0xC3});
    const std::int32_t inline_code = coff.section(".text$mn", kCoffCode | kCoffComdat,
                                                  {0xA1, 0, 0, 0, 0, 0xC3});
    coff.section_symbol(text);
    coff.section_symbol(inline_code, 2);  // any
    const std::uint32_t inline_function = coff.external("_inline", 0, inline_code);
    const std::uint32_t g = coff.external("_g");
    coff.external("_main", 0, text);
    coff.relocate(text, 1, inline_function, kRel32);
    coff.relocate(inline_code, 1, g, kDir32);
    const std::vector<Rec> body = records_of(translated(coff.build()));
    // The 9 records compared below plus the header and the module end make 11. The check also
    // makes it valid to step past the first and the last element.
    ASSERT_EQ(body.size(), 11u);
    EXPECT_EQ(std::vector<Rec>(body.begin() + 1, body.end() - 1),
              recs({
                  record(0x96, cat({name(""), name("FLAT"), name("_TEXT"), name("CODE"), name("_inline")})),
                  segdef(0x69, 0x10, 3, 4),  // the COMDAT goes at 0x10, aligned
                  record(0x9A, {0x02}),
                  // The COMDAT's name is an external too, through which references reach it.
                  record(0x8C, cat({name("_inline"), {0x00}, name("_g"), {0x00}})),
                  record(0x91, cat({{0x00, 0x01}, name("_main"), u32(0), {0x00}})),
                  record(0xA1, cat({{0x01}, u32(0), {0xE8}, u32(0), {0xC3}})),
                  record(0x9D, relative_to_external(1, 1)),
                  // First record, pick any, explicit allocation; paragraph aligned;
                  // offset 0, type 0, group 0, segment _TEXT, name 5.
                  record(0xC3, cat({{0x00, 0x10, 0x03}, u32(0), {0x00, 0x00, 0x01, 0x05}, {0xA1}, u32(0),
                                    {0xC3}})),
                  record(0x9D, to_external(1, 2)),
              }));
}

TEST(CoffTranslation, ComdatSelections) {
    struct Case {
        std::uint8_t selection;
        std::uint8_t attributes;  // of the COMDAT record: selection criteria, explicit allocation
    };
    // The high four bits of the attributes are the selection and the low four, 0 here, the
    // allocation. Selection 5 is not among them because it depends on a second section; the test
    // with associated data below covers it.
    const Case cases[] = {
        {1, 0x00},  // no duplicates: no match
        {2, 0x10},  // any: pick any
        {3, 0x20},  // same size
        {4, 0x30},  // exact match
        {6, 0x10},  // largest, which OMF cannot say: pick any
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "selection " << int{c.selection});
        CoffBuilder coff;
        const std::int32_t text = coff.section(".text", kCoffCode, {0xA1, 0, 0, 0, 0});
        // CONST is the second segment and holds nothing of its own. The names run empty, FLAT,
        // _TEXT, CODE, CONST, _k, with CONST serving as both name and class, which gives segment 2
        // and name 6 in the record.
        const std::int32_t s = coff.section(".rdata", coff_aligned(kCoffReadOnly | kCoffComdat, 4), u32(7));
        coff.section_symbol(s, c.selection);
        coff.relocate(text, 1, coff.external("_k", 0, s), kDir32);
        const Bytes module = translated(coff.build());
        EXPECT_EQ(of_types(module, {0xC3}),
                  recs({record(0xC3, cat({{0x00, c.attributes, 0x05}, u32(0), {0x00, 0x00, 0x02, 0x06}, u32(7)}))}));
        EXPECT_EQ(of_types(module, {0x8C}), recs({record(0x8C, cat({name("_k"), {0x00}}))}));
    }
}

TEST(CoffTranslation, ComdatsKeepTheirAlignmentWhereTheConversionAppendsThem) {
    // CONST holds 5 bytes of its own; COMDAT alpha (4 bytes) then needs 4-byte and
    // COMDAT beta 16-byte alignment. The conversion appends COMDATs at the end of
    // their segment, so the segment's length and COMDAT alpha end in zero bytes up
    // to where the next one must begin.
    CoffBuilder coff;
    // The 5 bytes are padded to 8, the first multiple of 4, for alpha. Alpha then covers 8 to 11,
    // and its 4 added zero bytes lead to 16 for beta, which also raises the segment's own
    // alignment to paragraph.
    coff.section(".rdata", kCoffReadOnly, Bytes(5, 0xEE));
    const std::int32_t a = coff.section(".rdata$a", kCoffReadOnly | kCoffComdat, u32(0xA));
    const std::int32_t b = coff.section(".rdata$b", coff_aligned(kCoffReadOnly | kCoffComdat, 16), u32(0xB));
    const std::int32_t zeros = coff.bss(".bss$z", kCoffBss | kCoffComdat, 0x20);
    for (const std::int32_t s : {a, b, zeros}) coff.section_symbol(s, 2);
    coff.external("_alpha", 0, a);
    coff.external("_beta", 0, b);
    coff.external("_zeros", 0, zeros);
    const Bytes module = translated(coff.build());
    // In the first byte of a COMDAT, 1 marks a continuation and 2 marks iterated data, so 3 is
    // both. The iterated block reads: repeat count, block count 0, then one byte with the value 0;
    // the 0x20 bytes of .bss$z therefore need only a short record.
    EXPECT_EQ(of_types(module, {0x99, 0xC3}),
              recs({segdef(0x69, 8, 3, 3), segdef(0xA9, 0, 4, 5),
                    record(0xC3, cat({{0x00, 0x10, 0x05}, u32(0), {0x00, 0x00, 0x01, 0x06}, u32(0xA)})),
                    // 4 zero bytes after alpha, as an iterated continuation.
                    record(0xC3, cat({{0x03, 0x10, 0x05}, u32(4), {0x00, 0x00, 0x01, 0x06}, u32(4), u16(0), {1, 0}})),
                    record(0xC3, cat({{0x00, 0x10, 0x03}, u32(0), {0x00, 0x00, 0x01, 0x07}, u32(0xB)})),
                    // Uninitialised data of a COMDAT: one iterated block of zero bytes.
                    record(0xC3, cat({{0x02, 0x10, 0x05}, u32(0), {0x00, 0x00, 0x02, 0x08}, u32(0x20), u16(0), {1, 0}}))}));
    // The conversion puts them where COFF linkers would: alpha at 8, beta at 16.
    EXPECT_EQ(listed(convert(coff.build()).output, {"PUBDEF"}),
              (std::vector<std::string>{"PUBDEF CONST+0x8 alpha", "PUBDEF CONST+0x10 beta",
                                        "PUBDEF _BSS+0x0 zeros"}));
}

TEST(CoffTranslation, ComdatsThatOmfCannotStateAreOrdinaryDataOfTheirSegment) {
    // A virtual table after its type information (its symbol at offset 4), a COMDAT
    // with a second public, data associated with a COMDAT, a static function and a
    // COMDAT with no symbol of its own: laid out with the segment's own data, their
    // publics at their offsets, statics reached by segment-relative fixups. Data
    // associated with a debugging section goes with it.
    CoffBuilder coff;
    const std::int32_t table = coff.section(".rdata", kCoffReadOnly | kCoffComdat, Bytes(12, 1));
    const std::int32_t pair = coff.section(".rdata", kCoffReadOnly | kCoffComdat, Bytes(8, 2));
    const std::int32_t function = coff.section(".text$f", kCoffCode | kCoffComdat, Bytes(4, 0x90));
    const std::int32_t unwind = coff.section(".xdata$f", kCoffReadOnly | kCoffComdat, Bytes(4, 3));
    const std::int32_t debug = coff.section(".debug$S", 0x42100040, Bytes(4));
    const std::int32_t lines = coff.section(".rdata$l", kCoffReadOnly | kCoffComdat, Bytes(4, 4));
    // The offsets follow the order of the sections in CONST: the table takes 0 to 0xB, the pair
    // 0xC to 0x13 and the section without a symbol 0x14 to 0x18, for a length of 0x19. Selection 6
    // alone would still allow a COMDAT record, as in the selections test; the symbol at 4 instead
    // of 0 is what rules it out.
    coff.section_symbol(table, 6);
    coff.external("??_7Shape@@6B@", 4, table);
    coff.section_symbol(pair, 2);
    coff.external("_first", 0, pair);
    coff.external("_second", 4, pair);
    coff.section_symbol(function, 2);
    coff.external("_f", 0, function);
    // Selection 5 takes a section number, so `function` and `debug` go in as they were returned.
    // The first association leaves .xdata in the module; the second drops `lines` with the
    // debugging section.
    coff.section_symbol(unwind, 5, static_cast<std::uint32_t>(function));
    coff.section_symbol(debug);
    coff.section_symbol(lines, 5, static_cast<std::uint32_t>(debug));
    const std::int32_t helper = coff.section(".text$h", kCoffCode | kCoffComdat, {0xE8, 0, 0, 0, 0});
    coff.section_symbol(helper, 1);
    // The section refers to itself and has only a static name, which cannot serve as an external,
    // so the fixup uses segment 2, where this section starts at 0.
    coff.relocate(helper, 1, coff.local("_helper", 0, helper), kRel32);
    const std::int32_t anonymous = coff.section(".rdata$u", kCoffReadOnly | kCoffComdat, {0xA1, 0, 0, 0, 0});
    coff.relocate(anonymous, 1, coff.section_symbol(anonymous, 2), kDir32);
    const Bytes module = translated(coff.build());
    // Only _f stays a COMDAT, having a single public at its start. _TEXT holds the 5 bytes of the
    // helper and is padded to 0x10 for _f, which follows. No LPUBDEF appears for _helper, although
    // the filter would show it.
    EXPECT_EQ(listed(module, {"SEGDEF", "PUBDEF", "LPUBDEF", "LEDATA", "COMDAT"}),
              (std::vector<std::string>{
                  "SEGDEF CONST class 'CONST' attributes 0xA9 length 0x19",
                  "SEGDEF _TEXT class 'CODE' attributes 0x69 length 0x10",
                  "SEGDEF .xdata class 'CONST' attributes 0xA9 length 0x4",
                  "PUBDEF CONST+0x4 ??_7Shape@@6B@", "PUBDEF CONST+0xC _first", "PUBDEF CONST+0x10 _second",
                  "LEDATA CONST+0x0, 12 bytes", "LEDATA CONST+0xC, 8 bytes", "LEDATA CONST+0x14, 5 bytes",
                  "LEDATA _TEXT+0x0, 5 bytes", "LEDATA .xdata+0x0, 4 bytes",
                  "COMDAT '_f' in _TEXT flags 0x0 attributes 0x10 align 3 offset 0x0"}));
    // Each reaches itself by the segment and its offset there.
    EXPECT_EQ(of_types(module, {0x9D}), recs({record(0x9D, to_segment(1, 1)),
                                              record(0x9D, relative_to_segment(1, 2))}));
}

TEST(CoffTranslation, UnwindTablesAreLeftOutUnlessACarriedSectionRefersToThem) {
    // .eh_frame refers to the code, as GCC's unwind tables do; each .eh_frame$
    // entry is a COMDAT with no symbol of its own. `refer` picks the sections that
    // code refers to; a kept table's own references keep what they reach.
    struct Case {
        const char* what;
        std::vector<int> referred;  // 0: .eh_frame, 1: .eh_frame$f, 2: .eh_frame$g
        std::vector<std::string> segments;
    };
    const Case cases[] = {
        {"none referred to", {}, {"SEGDEF _TEXT class 'CODE' attributes 0x69 length 0x10"}},
        {"the table referred to, and what it refers to",
         {0},
         {"SEGDEF _TEXT class 'CODE' attributes 0x69 length 0x10",
          "SEGDEF .eh_frame class 'CONST' attributes 0xA9 length 0xC"}},
        {"one entry referred to",
         {2},
         {"SEGDEF _TEXT class 'CODE' attributes 0x69 length 0x10",
          "SEGDEF .eh_frame class 'CONST' attributes 0xA9 length 0x4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoffBuilder coff;
        const std::int32_t text = coff.section(".text", kCoffCode, Bytes(16, 0x90));
        const std::int32_t frame = coff.section(".eh_frame", kCoffReadOnly, Bytes(8));
        const std::int32_t f = coff.section(".eh_frame$f", kCoffReadOnly | kCoffComdat, Bytes(4));
        const std::int32_t g = coff.section(".eh_frame$g", kCoffReadOnly | kCoffComdat, Bytes(4));
        const std::uint32_t code = coff.section_symbol(text);
        const std::uint32_t tables[] = {coff.section_symbol(frame), coff.section_symbol(f, 2),
                                        coff.section_symbol(g, 2)};
        // The table's reference to the code does not keep the table; references count only from
        // what is kept. With .eh_frame kept, its reference at 4 brings in .eh_frame$f, which makes
        // 8 + 4 = 0xC bytes, and .eh_frame$g stays out.
        coff.relocate(frame, 0, code, kDir32);
        coff.relocate(frame, 4, tables[1], kDir32);
        coff.relocate(f, 0, code, kDir32);
        std::uint32_t at = 0;
        for (const int table : c.referred) {
            coff.relocate(text, at, tables[table], kDir32);
            at += 4;
        }
        const ConversionOutcome outcome = convert(coff.build());
        ASSERT_EQ(outcome.status, 0) << outcome.standard_error;
        EXPECT_EQ(listed(outcome.output, {"SEGDEF"}), c.segments);
        // A kept table is a segment the Delphi linker ignores, and is told as such.
        EXPECT_EQ(outcome.standard_error.find("ignores segment \".eh_frame\"") != std::string::npos,
                  !c.referred.empty());
    }
}

// 1500 bytes make a first part of 1024 and a continuation (flag 1) of 476 at offset 0x400. Both
// name the same COMDAT with the same attributes and alignment.
TEST(CoffTranslation, ComdatsLargerThanADataRecordContinue) {
    CoffBuilder coff;
    const std::int32_t s = coff.section(".rdata$big", kCoffReadOnly | kCoffComdat, Bytes(1500, 7));
    coff.section_symbol(s, 2);
    coff.external("_big", 0, s);
    EXPECT_EQ(listed(translated(coff.build()), {"COMDAT"}),
              (std::vector<std::string>{"COMDAT '_big' in CONST flags 0x0 attributes 0x10 align 5 offset 0x0",
                                        "COMDAT '_big' in CONST flags 0x1 attributes 0x10 align 5 offset 0x400"}));
}

TEST(CoffTranslation, ExportAndDefaultLibraryDirectivesBecomeComments) {
    CoffBuilder coff;
    // The option names come in upper and lower case and with either / or -, and the quotes are not
    // part of a name. /merge and -aligncomm leave no record.
    const std::string directives =
        "  /DEFAULTLIB:\"LIBCMT\" /EXPORT:_f -export:\"g\",data /EXPORT:h=_h,@7 /merge:.x=.y "
        "-aligncomm:\"_c\",2 /export:_k@4,DATA";
    coff.section(".drectve", kCoffInfo | kCoffRemove, Bytes(directives.begin(), directives.end()));
    // In an export record 0x80 says that an ordinal follows, as 7 does for h. The exported name
    // comes first, then the internal one, empty where none is given. The library name has no
    // length byte, and the data keyword of g and _k@4 leaves no mark.
    EXPECT_EQ(of_types(translated(coff.build()), {0x88}),
              recs({record(0x88, cat({{0x80, 0x9F}, {'L', 'I', 'B', 'C', 'M', 'T'}})),
                    record(0x88, cat({{0x00, 0xA0, 0x02, 0x00}, name("_f"), name("")})),
                    record(0x88, cat({{0x00, 0xA0, 0x02, 0x00}, name("g"), name("")})),
                    record(0x88, cat({{0x00, 0xA0, 0x02, 0x80}, name("h"), name("_h"), u16(7)})),
                    record(0x88, cat({{0x00, 0xA0, 0x02, 0x00}, name("_k@4"), name("")}))}));
}

TEST(CoffTranslation, LongNamesAndTheLargeLayoutReadAlike) {
    CoffBuilder coff;
    // Names above 8 characters do not fit in a symbol record or section header and go through the
    // string table. With its underscore this one has 201 characters, within the 255 that the
    // length byte of an OMF name can state.
    const std::string function(200, 'f');
    const std::int32_t text = coff.section(".text$a_rather_long_subsection", kCoffCode, {0xE8, 0, 0, 0, 0});
    const std::int32_t tls = coff.section(".tls$thread_data", kCoffData, Bytes(4));
    coff.section_symbol(text);
    coff.external("_" + function, 0, text);
    coff.external("_thread_variable", 0, tls);
    coff.relocate(text, 1, coff.external("_a_long_external_name"), kRel32);
    const Bytes ordinary = translated(coff.build());
    EXPECT_EQ(listed(ordinary, {"SEGDEF", "EXTDEF", "PUBDEF"}),
              (std::vector<std::string>{"SEGDEF _TEXT class 'CODE' attributes 0x69 length 0x5",
                                        "SEGDEF .tls class 'DATA' attributes 0xA9 length 0x4",
                                        "EXTDEF _a_long_external_name", "PUBDEF _TEXT+0x0 _" + function,
                                        "PUBDEF .tls+0x0 _thread_variable"}));
    // The large layout widens section numbers to 32 bits and symbol records to 20 bytes, so
    // positions in the symbol table differ, yet the module must be the same byte for byte.
    EXPECT_EQ(translated(coff.build_bigobj()), ordinary);
}

// A .file name as its producer writes it: split into auxiliary records of
// `record_size` bytes each, zero-padded.
std::vector<Bytes> file_name_records(const std::string& name, std::size_t record_size) {
    // A name of 40 characters gives pieces of 18, 18 and 4, or of 20 and 20. A length that is an
    // exact multiple gets no empty piece after it, but an empty name still gets one, so that the
    // symbol has an auxiliary record.
    std::vector<Bytes> records;
    for (std::size_t at = 0; at < name.size(); at += record_size)
        records.emplace_back(name.begin() + static_cast<long>(at),
                             name.begin() + static_cast<long>(std::min(name.size(), at + record_size)));
    if (records.empty()) records.emplace_back();
    return records;
}

// Returns a text that no expected name matches unless the module has exactly one header record.
// The first byte is the name's length; the smaller of it and the bytes present is used, so a wrong
// length cannot read past the record.
std::string theadr_name(const Bytes& module) {
    const std::vector<Rec> headers = of_types(module, {0x80});
    if (headers.size() != 1 || headers[0].contents.empty()) return "<no THEADR>";
    const Bytes& contents = headers[0].contents;
    return std::string(contents.begin() + 1, contents.begin() + 1 + std::min<std::size_t>(contents[0], contents.size() - 1));
}

TEST(CoffTranslation, TheModuleIsNamedByTheWholeFileNameOrElseByTheInput) {
    const std::string forty = "a_rather_long_source_file_name_of_40c.c";
    const std::string eighteen = "exactly_eighteen.c";
    // `forty` itself has 39 characters. The case of 40 adds a c to it, while the string-table case
    // uses it as it is.
    ASSERT_EQ(forty.size() + 1, 40u);
    ASSERT_EQ(eighteen.size(), 18u);
    struct Case {
        const char* what;
        std::vector<Bytes> file_records;  // none: no .file symbol
        const char* input_name;
        std::string module_name;
    };
    const Case cases[] = {
        {"no .file symbol", {}, "_moddi3.o", "_moddi3.o"},
        {"no .file symbol, no input name", {}, "", "module"},
        {".file of 40 characters over three records", file_name_records(forty + "c", 18), "x.o",
         forty + "c"},
        {".file of exactly 18 characters", file_name_records(eighteen, 18), "x.o", eighteen},
        {".file cut at its first zero byte", {Bytes{'a', '.', 'c', 0, 'j', 'u', 'n', 'k'}}, "x.o",
         "a.c"},
        {".file with an empty name", {Bytes{}}, "_ctors.o", "_ctors.o"},
        // GNU tools write a long name as a string-table reference: four zero bytes
        // and the offset of the first name there.
        {".file naming the string table", {cat({u32(0), u32(4)})}, "x.o", forty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool bigobj : {false, true}) {
            CoffBuilder coff;
            coff.section(".text", kCoffCode, {0xC3});
            // Symbol records of the large layout are 20 bytes, so a name over several records is
            // split again at 20. A single record stays as given, because splitting module_name
            // would lose the junk after a zero byte and the string-table reference being tested.
            if (!c.file_records.empty())
                coff.symbol(".file", 0, kDebugSection, kFileClass,
                            bigobj && c.file_records.size() > 1
                                ? file_name_records(c.module_name, 20)
                                : c.file_records);
            // The string table starts with its own 4-byte size, so this name is at offset 4, the
            // offset that the string-table case refers to. Nothing added earlier may have a long
            // name.
            coff.local(forty, 0, 1);  // the first name of the string table
            const Bytes object = bigobj ? coff.build_bigobj() : coff.build();
            const std::optional<OutputStream> module =
                translate_coff(object.data(), object.size(), nullptr, c.input_name);
            ASSERT_TRUE(module.has_value());
            EXPECT_EQ(theadr_name(Bytes(module->data(), module->data() + module->cursor())),
                      c.module_name);
        }
    }
}

TEST(CoffTranslation, AnUnnamedObjectTakesTheBaseNameOfItsInput) {
    CoffBuilder coff;
    coff.section(".text", kCoffCode, {0xC3});
    const Bytes object = coff.build();
    // Folders are dropped up to the last slash, and for an archive member the name inside the
    // parentheses is taken instead of that of the archive. A plain name passes through unchanged.
    for (const auto& [input_name, module_name] :
         {std::pair{"libgcc/objects/_chkstk_ms.o", "_chkstk_ms.o"},
          std::pair{"lib/libgcc.a(_ctors.o)", "_ctors.o"}, std::pair{"t.obj", "t.obj"}}) {
        SCOPED_TRACE(input_name);
        EXPECT_EQ(theadr_name(convert_in_memory(object, {}, input_name).output), module_name);
    }
}

}  // namespace
}  // namespace kavro::test
