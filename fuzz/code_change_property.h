#pragma once
// A property of import-reference rewriting, judged on the output alone: the FIXUPP
// record that rewrote a code byte patches the data record just before it, so every
// code byte changed lies in that record's data, or in the last two bytes of the
// enumerated data that runs on into it (an LEDATA of its segment ending at the
// offset where the last one begins). Data written over an earlier record has no
// record of its own; a FIXUPP after it may change the earlier record's bytes only
// when it keeps no fixup. Within that reach, the bytes changed are those of the
// rewriting table's rows: the byte just before a fixup location of that FIXUPP, or
// the one before that together with it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "omf/index_field.h"
#include "omf/record.h"
#include "omf/record_type.h"

namespace kavro::fuzz {

struct OutputDataRecord {
    bool enumerated = false;
    std::uint16_t segment = 0;
    std::uint32_t offset = 0;
    std::size_t data_start = 0;  // output offset of its first data byte
    std::size_t data_end = 0;    // just past its last data byte
};

struct OutputFixupp {
    std::size_t start = 0;
    std::uint8_t type = 0;
    std::size_t contents_end = 0;  // its checksum byte
    bool keeps_fixups = false;
    int last_data = -1;      // index of the data record just before it, -1 for none
};

struct OutputLayout {
    std::vector<OutputDataRecord> data;
    std::vector<OutputFixupp> fixupps;
};

// The data records and FIXUPP records of a well-framed output.
inline OutputLayout layout_of(const std::vector<std::uint8_t>& out) {
    OutputLayout layout;
    std::size_t at = 0;
    while (out.size() - at >= 3) {
        const std::uint8_t type = out[at];
        const std::size_t length = out[at + 1] | (std::size_t{out[at + 2]} << 8);
        if (out.size() - at - 3 < length) break;
        const std::size_t contents = at + 3;
        const std::size_t checksum = length == 0 ? contents : at + 2 + length;
        if (type >= kLedata16 && type <= kLidata32 && length >= 2) {
            OutputDataRecord record;
            record.enumerated = type <= kLedata32;
            std::size_t field = contents;
            const std::size_t index_width = index_width_of(out[field]);
            const std::size_t width = offset_width_of(type);
            if (field + index_width + width <= checksum) {
                record.segment = load_index(out.data() + field).value;
                field += index_width;
                record.offset = load_offset(out.data() + field, static_cast<unsigned>(width));
                record.data_start = field + width;
                record.data_end = checksum;
                layout.data.push_back(record);
            }
        } else if (type == kFixupp16 || type == kFixupp32) {
            layout.fixupps.push_back(OutputFixupp{at, type, checksum, length > 1,
                                                  static_cast<int>(layout.data.size()) - 1});
        }
        at += 3 + length;
    }
    return layout;
}

// The output offsets of the "Code byte change" lines of standard error.
inline std::vector<std::size_t> changed_code_bytes(const std::string& err) {
    std::vector<std::size_t> offsets;
    const std::string head = "KAVRO: New file offset ";
    std::size_t at = 0;
    while ((at = err.find(head, at)) != std::string::npos) {
        const std::size_t line_end = err.find('\n', at);
        const std::string line = err.substr(at, line_end - at);
        at = line_end == std::string::npos ? err.size() : line_end;
        if (line.find("Code byte change") == std::string::npos) continue;
        offsets.push_back(std::stoul(line.substr(head.size()), nullptr, 0));
    }
    return offsets;
}

inline bool inside(std::size_t offset, const OutputDataRecord& record) {
    return offset >= record.data_start && offset < record.data_end;
}

// Whether `offset` is a byte the FIXUPP `fixupp` may rewrite.
inline bool reachable_by(const OutputLayout& layout, const OutputFixupp& fixupp,
                         std::size_t offset) {
    if (fixupp.last_data < 0) return false;
    const auto count = static_cast<std::size_t>(fixupp.last_data);
    const OutputDataRecord& last = layout.data[count];
    if (inside(offset, last)) return true;
    // The tail of the enumerated data just before the last record's in its segment.
    // That data's record need not be the one written just before: data written in
    // place over an earlier record has none of its own, and the earlier record holds
    // its bytes.
    if (last.enumerated)
        for (std::size_t i = 0; i < count; ++i) {
            const OutputDataRecord& before = layout.data[i];
            const std::size_t length = before.data_end - before.data_start;
            if (before.enumerated && before.segment == last.segment &&
                before.offset + length == last.offset && offset + 2 >= before.data_end &&
                inside(offset, before))
                return true;
        }
    // Data written in place: any byte of an earlier enumerated record, by a FIXUPP
    // that leaves nothing for the linker.
    if (!fixupp.keeps_fixups)
        for (std::size_t i = 0; i < count; ++i)
            if (layout.data[i].enumerated && inside(offset, layout.data[i])) return true;
    return false;
}

// The data record offsets of the Offset32 fixups of a FIXUPP record; nothing when
// it holds THREAD subrecords or fixups that use them (a record copied under /F+), or
// does not parse.
inline std::optional<std::vector<std::uint32_t>> offset32_locations(
    const std::vector<std::uint8_t>& out, const OutputFixupp& fixupp) {
    std::vector<std::uint32_t> locations;
    std::size_t at = fixupp.start + 3;
    const std::size_t end = fixupp.contents_end;
    const auto skip_index = [&] {
        if (at >= end) return false;
        at += index_width_of(out[at]);
        return at <= end;
    };
    while (at < end) {
        if ((out[at] & 0x80) == 0 || end - at < 3) return std::nullopt;
        const std::uint8_t locat = out[at];
        const std::uint8_t fix_data = out[at + 2];
        if ((fix_data & 0x88) != 0) return std::nullopt;
        if ((locat & 0x3C) == 0x24)
            locations.push_back((std::uint32_t{locat & 3u} << 8) | out[at + 1]);
        at += 3;
        const unsigned frame = (fix_data >> 4) & 7;
        if ((frame < 3 && !skip_index()) || (frame == 3 && (at += 2) > end)) return std::nullopt;
        if (((fix_data & 3) < 3 && !skip_index()) || ((fix_data & 3) == 3 && (at += 2) > end))
            return std::nullopt;
        if ((fix_data & 0x04) == 0 && (at += fixupp.type == kFixupp32 ? 4 : 2) > end)
            return std::nullopt;
    }
    return locations;
}

// The output offset of the byte `back` (1 or 2) bytes before data offset `location`
// of the FIXUPP's data record, or of the enumerated data that runs on into it.
inline std::optional<std::size_t> opcode_byte(const OutputLayout& layout,
                                              const OutputFixupp& fixupp,
                                              std::uint32_t location, std::uint32_t back) {
    const auto count = static_cast<std::size_t>(fixupp.last_data);
    const OutputDataRecord& last = layout.data[count];
    if (back <= location) return last.data_start + (location - back);
    if (!last.enumerated) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        const OutputDataRecord& before = layout.data[i];
        const std::size_t length = before.data_end - before.data_start;
        if (before.enumerated && before.segment == last.segment &&
            before.offset + length == last.offset && length >= back - location)
            return before.data_end - (back - location);
    }
    return std::nullopt;
}

// Whether the changed byte at `offset` is one a row of the rewriting table changes
// for a fixup of `fixupp`: the byte just before its location, or the one before that
// with the byte just before changed too.
inline bool changed_by_a_row(const OutputLayout& layout, const OutputFixupp& fixupp,
                             const std::vector<std::uint32_t>& locations,
                             const std::vector<std::size_t>& changed, std::size_t offset) {
    const auto was_changed = [&](std::optional<std::size_t> at) {
        return at && std::find(changed.begin(), changed.end(), *at) != changed.end();
    };
    for (const std::uint32_t location : locations) {
        const std::optional<std::size_t> b1 = opcode_byte(layout, fixupp, location, 1);
        if (b1 == offset) return true;
        if (opcode_byte(layout, fixupp, location, 2) == offset && was_changed(b1)) return true;
    }
    return false;
}

// Returns what is broken, or an empty string. `absolute_externals`: the run declared
// externals absolute, whose fixups settle in the data and leave no subrecord behind.
inline std::string check_code_changes(const std::vector<std::uint8_t>& out,
                                      const std::string& err, bool absolute_externals) {
    const std::vector<std::size_t> changed = changed_code_bytes(err);
    if (changed.empty()) return {};
    const OutputLayout layout = layout_of(out);
    for (const std::size_t offset : changed) {
        bool reachable = false;
        for (const OutputFixupp& fixupp : layout.fixupps) {
            if (fixupp.start <= offset || !reachable_by(layout, fixupp, offset)) continue;
            const std::optional<std::vector<std::uint32_t>> locations =
                offset32_locations(out, fixupp);
            if (absolute_externals || !fixupp.keeps_fixups || !locations ||
                changed_by_a_row(layout, fixupp, *locations, changed, offset))
                reachable = true;
        }
        if (!reachable)
            return "code byte at " + std::to_string(offset) +
                   " changed outside the data a FIXUPP may reach";
    }
    return {};
}

}  // namespace kavro::fuzz
