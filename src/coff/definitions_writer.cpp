#include "coff/translation.h"

#include <unordered_map>

#include "coff/coff_format.h"
#include "coff/record_batch.h"
#include "bytes/failure.h"
#include "omf/record_fields.h"
#include "omf/record_type.h"

namespace kavro::coff {

namespace {

constexpr std::size_t kLargestIndex = 0x7FFF;

// LNAMES indices of the names every module holds.
constexpr std::uint16_t kEmptyName = 1;
constexpr std::uint16_t kFlatName = 2;

void write_header(Translation& t) {
    std::string_view title;
    for (std::uint32_t i = 0; i < t.object.symbol_count(); ++i) {
        if (!t.object.is_symbol(i)) continue;
        const Symbol symbol = t.object.symbol(i);
        if (symbol.storage_class == kClassFile && symbol.aux_count != 0) {
            title = t.object.file_name(symbol).substr(0, 255);
            break;
        }
    }
    // OMF linkers refuse a module without a name.
    if (title.empty()) title = t.module_name.substr(0, 255);
    const std::size_t length = t.out.begin_record(kTheadr);
    t.names.append(t.out, title);
    t.out.close_record(length);
}

void write_library_comment(Translation& t, std::string_view library) {
    const std::size_t length = t.out.begin_record(kComent);
    t.out.u8(0x80);  // not to be purged
    t.out.u8(kDefaultLibraryClass);
    t.out.bytes(reinterpret_cast<const std::uint8_t*>(library.data()), library.size());
    t.out.close_record(length);
}

void write_export_comment(Translation& t, const Export& entry) {
    const std::size_t length = t.out.begin_record(kComent);
    t.out.u8(0x00);
    t.out.u8(kDllSupportClass);
    t.out.u8(kExportDefinitionSubtype);
    t.out.u8(entry.has_ordinal ? 0x80 : 0x00);
    t.names.append(t.out, entry.name);
    t.names.append(t.out, entry.internal);  // empty: the exported name itself
    if (entry.has_ordinal) t.out.u16(entry.ordinal);
    t.out.close_record(length);
}

// The default libraries, then the exports, each in the order of the directives.
void write_comments(Translation& t) {
    Directive directive;
    for (const std::string_view text : t.directives.texts)
        for (DirectiveReader reader(text); reader.next(directive);)
            if (!directive.is_export) write_library_comment(t, directive.library);
    for (const std::string_view text : t.directives.texts)
        for (DirectiveReader reader(text); reader.next(directive);)
            if (directive.is_export) write_export_comment(t, directive.entry);
}

// The list names: the empty name, FLAT, the segment and class names, and one
// name per COMDAT. Gives the LNAMES index of each segment's name and class.
struct SegmentNames {
    std::uint16_t name = 0;
    std::uint16_t class_name = 0;
};

std::vector<SegmentNames> write_lnames(Translation& t) {
    RecordBatch batch(t.out);
    std::size_t count = 0;
    const auto add = [&](std::string_view name) {
        batch.entry(kLnames, 0, counted_size(name));
        t.names.append(t.out, name);
        if (++count > kLargestIndex) fail_invalid_input();
        return static_cast<std::uint16_t>(count);
    };
    add("");
    add("FLAT");
    std::unordered_map<std::string_view, std::uint16_t> known;
    const auto add_once = [&](std::string_view name) {
        const auto found = known.find(name);
        if (found != known.end()) return found->second;
        const std::uint16_t index = add(name);
        known.emplace(name, index);
        return index;
    };
    std::vector<SegmentNames> names;
    for (const SegmentPlan& segment : t.layout.segments) {
        const std::uint16_t name = add_once(segment.name);
        names.push_back(SegmentNames{name, add_once(segment.class_name)});
    }
    t.comdat_names.assign(t.layout.sections.size(), 0);
    for (const SegmentPlan& segment : t.layout.segments)
        for (const std::uint32_t s : segment.sections)
            if (t.layout.sections[s].role == SectionRole::comdat)
                t.comdat_names[s] = add(t.object.symbol(t.layout.sections[s].comdat_symbol).name);
    batch.finish();
    return names;
}

void write_segments(Translation& t, const std::vector<SegmentNames>& names) {
    // plan_sections clamps segment numbers at 0xFFFF, so this check must come before write_publics
    // uses them.
    if (t.layout.segments.size() > kLargestIndex) fail_invalid_input();
    for (std::size_t i = 0; i < t.layout.segments.size(); ++i) {
        const SegmentPlan& segment = t.layout.segments[i];
        // For a 4-byte alignment omf_alignment gives 5, and the attribute byte becomes 5 << 5 | 2
        // << 2 | 1 = 0xA9.
        const std::size_t length = t.out.begin_record(kSegdef32);
        // Alignment, public combination, 32-bit.
        t.out.u8(static_cast<std::uint8_t>((omf_alignment(segment.alignment) << 5) | (2 << 2) | 1));
        // Covers the ordinary sections and the padding up to the first COMDAT; the COMDATs' own
        // bytes are not counted.
        t.out.u32(segment.length);
        t.out.index(names[i].name);
        t.out.index(names[i].class_name);
        t.out.index(kEmptyName);
        t.out.close_record(length);
    }
    const std::size_t length = t.out.begin_record(kGrpdef);
    t.out.index(kFlatName);
    t.out.close_record(length);
}

// Bytes of a communal length field: up to 0x80 in one byte, else a marker byte
// and 2, 3 or 4 bytes.
void append_communal_length(OutputStream& out, std::uint32_t length) {
    // 0x80 still takes the one-byte form, since the markers begin at 0x81. 0x1234 becomes 0x81 and
    // a 16-bit 0x1234; 0x12345 becomes 0x84, a 16-bit 0x2345 and the high byte 0x01.
    if (length <= 0x80) {
        out.u8(static_cast<std::uint8_t>(length));
    } else if (length <= 0xFFFF) {
        out.u8(0x81);
        out.u16(static_cast<std::uint16_t>(length));
    } else if (length <= 0xFFFFFF) {
        out.u8(0x84);
        out.u16(static_cast<std::uint16_t>(length));
        out.u8(static_cast<std::uint8_t>(length >> 16));
    } else {
        out.u8(0x88);
        out.u32(length);
    }
}

void write_externals(Translation& t) {
    RecordBatch batch(t.out);
    for (const External& external : t.symbols.externals) {
        const Symbol symbol = t.object.symbol(external.symbol);
        // Name, type index 0; a communal adds its data type and length.
        const std::size_t size = counted_size(symbol.name) + 1 + 6;
        switch (external.kind) {
            case ExternalKind::external: batch.entry(kExtdef, 0, size); break;
            case ExternalKind::communal: batch.entry(kComdef, 0, size); break;
        }
        t.names.append(t.out, symbol.name);
        t.out.index(0);
        if (external.kind == ExternalKind::communal) {
            t.out.u8(kNearCommunal);
            append_communal_length(t.out, symbol.value);
        }
    }
    batch.finish();
}

// Publics of the ordinary sections and absolute publics, in symbol-table order.
// A static symbol is no public of any kind: every reference to it inside its
// module is a segment-relative fixup, and a name would let another module's
// static of the same name take its place.
void write_publics(Translation& t) {
    RecordBatch batch(t.out);
    for (std::uint32_t i = 0; i < t.object.symbol_count(); ++i) {
        const Target& target = t.symbols.targets[i];
        if (target.kind != Target::Kind::segment && target.kind != Target::Kind::absolute) continue;
        const Symbol symbol = t.object.symbol(i);
        if (symbol.storage_class != kClassExternal) continue;
        const std::uint16_t segment =
            target.kind == Target::Kind::segment ? static_cast<std::uint16_t>(target.index) : 0;
        if (batch.entry(kPubdef32, segment, counted_size(symbol.name) + 4 + 1)) {
            t.out.index(0);  // no group
            t.out.index(segment);
            if (segment == 0) t.out.u16(0);  // frame 0 of an absolute public
        }
        t.names.append(t.out, symbol.name);
        t.out.u32(target.displacement);
        t.out.index(0);
    }
    for (const auto& [routine, kind] : {std::pair{&t.layout.constructors, TableKind::constructors},
                                        std::pair{&t.layout.destructors, TableKind::destructors}}) {
        if (routine->calls.empty()) continue;
        const std::string name = routine_name(kind, t.routine_stem);
        if (batch.entry(kPubdef32, t.layout.code_segment, counted_size(name) + 4 + 1)) {
            t.out.index(0);  // no group
            t.out.index(t.layout.code_segment);
        }
        t.names.append(t.out, name);
        t.out.u32(routine->offset);
        t.out.index(0);
    }
    batch.finish();
}

}  // namespace

void write_definitions(Translation& t) {
    write_header(t);
    write_comments(t);
    const std::vector<SegmentNames> names = write_lnames(t);
    write_segments(t, names);
    write_externals(t);
    write_publics(t);
}

}  // namespace kavro::coff
