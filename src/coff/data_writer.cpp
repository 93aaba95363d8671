#include "coff/translation.h"

#include <algorithm>

#include "coff/coff_format.h"
#include "omf/data_record.h"
#include "bytes/failure.h"
#include "omf/record_fields.h"
#include "omf/record_type.h"

namespace kavro::coff {

namespace {

// A FIXUP subrecord addresses at most 1,024 bytes of its data record.
constexpr std::uint32_t kLargestDataRecord = 1024;

// OMF COMDAT selection criteria (high half of the attribute byte) for a COFF
// selection; OMF has no "largest", so such a COMDAT may be any of its copies.
std::uint8_t omf_selection(std::uint8_t selection) {
    switch (selection) {
        case kSelectNoDuplicates: return 0x00;
        case kSelectSameSize: return 0x20;
        case kSelectExactMatch: return 0x30;
        default: return 0x10;  // any
    }
}

// Four bytes each, apart: at most 256 relocations lie in one data record.
constexpr std::size_t kMostRelocationsPerRecord = kLargestDataRecord / 4;

class SectionWriter {
public:
    SectionWriter(Translation& t, std::uint32_t section)
        : t_(t), section_(section), coff_(t.object.sections()[section]),
          plan_(t.layout.sections[section]), count_(t.relocations.count(section)) {}

    // The section's bytes in data records of at most 1,024 bytes, each followed by
    // the FIXUPP of its relocations. A relocation whose four bytes would straddle
    // two records ends the first record before it.
    void write_enumerated() {
        SectionRelocation relocations[kMostRelocationsPerRecord];
        std::uint32_t start = 0;
        std::uint32_t next = 0;
        do {
            std::uint32_t end = start + std::min(coff_.size - start, kLargestDataRecord);
            std::size_t count = 0;
            for (; next < count_; ++next) {
                const SectionRelocation relocation = t_.relocations.at(section_, next);
                if (relocation.offset >= end) break;
                if (end - relocation.offset < 4) {
                    end = relocation.offset;
                    break;
                }
                relocations[count++] = relocation;
            }
            const std::size_t data_start = write_data_head(start, start == 0, false);
            t_.out.bytes(coff_.data + start, end - start);
            t_.out.close_record(length_field_);
            write_fixups(data_start, start, relocations, count);
            start = end;
        } while (start < coff_.size);
    }

    // Uninitialised data of a COMDAT: one iterated block of zero bytes.
    void write_zeros(std::uint32_t offset, std::uint32_t count, bool first) {
        write_data_head(offset, first, true);
        t_.out.u32(count);  // repeat count
        t_.out.u16(0);      // no inner blocks: content follows
        t_.out.u8(1);
        t_.out.u8(0);
        t_.out.close_record(length_field_);
    }

private:
    // Begins the LEDATA or COMDAT record for the section's bytes at `offset`;
    // gives the position of its first data byte.
    std::size_t write_data_head(std::uint32_t offset, bool first, bool iterated) {
        if (plan_.role == SectionRole::ordinary) {
            length_field_ = begin_data_record(t_.out, kLedata32, plan_.segment, plan_.offset + offset);
            return t_.out.cursor();
        }
        length_field_ = t_.out.begin_record(kComdat32);
        t_.out.u8(static_cast<std::uint8_t>((first ? 0 : kComdatContinuation) | (iterated ? kComdatIterated : 0)));
        t_.out.u8(omf_selection(plan_.selection));  // allocation 0: the public base follows
        t_.out.u8(omf_alignment(plan_.alignment));
        t_.out.u32(offset);
        t_.out.index(0);  // type
        t_.out.index(0);  // base group
        t_.out.index(plan_.segment);
        t_.out.index(t_.comdat_names[section_]);
        return t_.out.cursor();
    }

    // Leaves each addend in the data as the object keeps it, with what OMF cannot
    // say in a fixup added to it (a symbol's offset in its segment or COMDAT, an
    // absolute symbol's value), and writes a FIXUPP for the rest.
    void write_fixups(std::size_t data_start, std::uint32_t record_offset,
                      const SectionRelocation* relocations, std::size_t count) {
        std::size_t length_field = 0;
        bool open = false;
        for (std::size_t k = 0; k < count; ++k) {
            const SectionRelocation& relocation = relocations[k];
            const Target& target = t_.symbols.targets[relocation.symbol];
            const std::uint32_t at = relocation.offset - record_offset;
            if (target.displacement != 0) {
                const std::size_t location = data_start + at;
                t_.out.set_u32(location, t_.out.u32_at(location) + target.displacement);
            }
            if (target.kind == Target::Kind::absolute) continue;
            if (!open) length_field = t_.out.begin_record(kFixupp32);
            open = true;
            // Offset32, segment- or self-relative; frame F1 (FLAT); target T4 (a
            // segment) or T6 (an external), with no displacement.
            FieldWriter subrecord = t_.out.reserve<7>();
            subrecord.u8(static_cast<std::uint8_t>(0x80 | (relocation.self_relative ? 0 : 0x40) |
                                                   (9 << 2) | (at >> 8)));
            subrecord.u8(static_cast<std::uint8_t>(at));
            subrecord.u8(target.kind == Target::Kind::segment ? 0x14 : 0x16);
            subrecord.index(kFlatGroup);
            subrecord.index(static_cast<std::uint16_t>(target.index));
            t_.out.commit(subrecord);
        }
        if (open) t_.out.close_record(length_field);
    }

    Translation& t_;
    std::uint32_t section_;
    const Section& coff_;
    const SectionPlan& plan_;
    std::uint32_t count_;
    std::size_t length_field_ = 0;
};

void write_section(Translation& t, std::uint32_t s) {
    const Section& section = t.object.sections()[s];
    const SectionPlan& plan = t.layout.sections[s];
    SectionWriter writer(t, s);
    if (plan.role == SectionRole::ordinary) {
        if (section.uninitialised() || section.size == 0) return;  // the segment's length says it
        writer.write_enumerated();
        return;
    }
    if (section.uninitialised() && section.size != 0)
        writer.write_zeros(0, section.size, true);
    else
        writer.write_enumerated();
    if (plan.padding != 0) writer.write_zeros(section.size, plan.padding, false);
}

// A routine that calls through each entry of a table (CALL [entry], FF 15 and the
// entry's offset in its segment) and returns, in data records of whole calls, each
// call's operand a segment-relative fixup to the table's segment.
void write_routine(Translation& t, const StaticRoutine& routine) {
    constexpr std::size_t kCallsPerRecord = kLargestDataRecord / 6;
    const std::size_t count = routine.calls.size();
    std::size_t next = 0;
    do {
        const std::size_t calls = std::min(count - next, kCallsPerRecord);
        const bool last = next + calls == count;
        const auto offset = static_cast<std::uint32_t>(routine.offset + 6 * next);
        const std::size_t length = begin_data_record(t.out, kLedata32, t.layout.code_segment, offset);
        for (std::size_t k = next; k < next + calls; ++k) {
            const TableEntry& entry = routine.calls[k];
            const SectionPlan& table = t.layout.sections[entry.section];
            t.out.u8(0xFF);
            t.out.u8(0x15);
            t.out.u32(table.offset + entry.offset);
        }
        if (last) t.out.u8(0xC3);
        t.out.close_record(length);
        const std::size_t fixups = t.out.begin_record(kFixupp32);
        for (std::size_t k = next; k < next + calls; ++k) {
            const auto at = static_cast<std::uint32_t>(6 * (k - next) + 2);
            // Offset32, segment-relative; frame F1 (FLAT); target T4, the table's segment.
            FieldWriter subrecord = t.out.reserve<7>();
            subrecord.u8(static_cast<std::uint8_t>(0x80 | 0x40 | (9 << 2) | (at >> 8)));
            subrecord.u8(static_cast<std::uint8_t>(at));
            subrecord.u8(0x14);
            subrecord.index(kFlatGroup);
            subrecord.index(t.layout.sections[routine.calls[k].section].segment);
            t.out.commit(subrecord);
        }
        t.out.close_record(fixups);
        next += calls;
    } while (next < count);
}

}  // namespace

void write_data(Translation& t) {
    for (const SegmentPlan& segment : t.layout.segments)
        for (const std::uint32_t s : segment.sections)
            if (t.layout.sections[s].role == SectionRole::ordinary) write_section(t, s);
    for (const StaticRoutine* routine : {&t.layout.constructors, &t.layout.destructors})
        if (!routine->calls.empty()) write_routine(t, *routine);
    for (const SegmentPlan& segment : t.layout.segments)
        for (const std::uint32_t s : segment.sections)
            if (t.layout.sections[s].role == SectionRole::comdat) write_section(t, s);
    const std::size_t length = t.out.begin_record(kModend16);
    t.out.u8(0x00);  // not a main module, no start address
    t.out.close_record(length);
}

}  // namespace kavro::coff
