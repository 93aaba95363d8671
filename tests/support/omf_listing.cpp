/*
 * Turns a module into text lines by decoding its records one after the other. The constructor
 * splits the module with records_of, text() passes each record to add, and add reads the fields
 * through a Reader and appends lines to the text. Names, segments, groups and externals are also
 * stored in tables as they go by, and later records look up their indexes there, so the order of
 * records decides what can be resolved. Record types without a case of their own are shown as hex
 * bytes, and checksums are left out of the text.
 */
#include "support/omf_listing.h"

#include <cstdio>
#include <vector>

namespace kavro::test {

namespace {

// Holds the state of one pass over one module: the text so far and the tables of what has been
// defined so far.
class Listing {
public:
    explicit Listing(const Bytes& module) : records_(records_of(module)) {}

    // Call this once for each object: a second call would append all lines again and add every
    // definition to the tables a second time.
    std::string text() {
        for (const Rec& rec : records_) add(rec);
        return text_;
    }

private:
    // A cursor over the contents of one record, which must outlive it. Reading past the end gives
    // zeros and does not move `at`, so a short record still decodes, and `at` never exceeds the
    // size.
    struct Reader {
        const Bytes& bytes;
        std::size_t at = 0;
        bool done() const { return at >= bytes.size(); }
        std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
        // The lowest byte comes first: 34 12 with width 2 gives 0x1234. The width may be at most
        // 4.
        std::uint32_t uint(unsigned width) {
            std::uint32_t value = 0;
            for (unsigned k = 0; k < width; ++k) value |= std::uint32_t{u8()} << (8 * k);
            return value;
        }
        // The high bit of the first byte marks the two-byte form, with the high part first: 05 is
        // 5, and 81 23 is 0x123.
        std::uint16_t index() {
            const std::uint8_t first = u8();
            if ((first & 0x80) == 0) return first;
            return static_cast<std::uint16_t>(((first & 0x7F) << 8) | u8());
        }
        // If the count exceeds what is left, the name is filled up with zero characters.
        std::string name() {
            const std::uint8_t length = u8();
            std::string text;
            for (std::uint8_t k = 0; k < length; ++k) text.push_back(static_cast<char>(u8()));
            return text;
        }
    };

    static std::string hex(std::uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%X", value);
        return text;
    }

    void line(const std::string& text) { text_ += text + "\n"; }

    void bytes_lines(const Bytes& bytes, std::size_t from) {
        std::string text;
        for (std::size_t k = from; k < bytes.size(); ++k) {
            char byte[4];
            std::snprintf(byte, sizeof byte, "%02X", bytes[k]);
            text += text.empty() ? "  " : " ";
            text += byte;
            // A full row of 32 bytes is written at once and the text emptied, so 33 bytes give
            // rows of 32 and 1, and 64 bytes leave no empty row at the end.
            if ((k - from) % 32 == 31) {
                line(text);
                text.clear();
            }
        }
        if (!text.empty()) line(text);
    }

    // An index beyond the table, such as one defined only later in the module, is printed as its
    // number, for example name9, instead of failing. The three lookups below do the same.
    std::string list_name(std::uint16_t index) const {
        return index < names_.size() ? "'" + names_[index] + "'" : "name" + std::to_string(index);
    }
    std::string segment(std::uint16_t index) const {
        return index < segments_.size() ? segments_[index] : "segment" + std::to_string(index);
    }
    std::string group(std::uint16_t index) const {
        return index < groups_.size() ? groups_[index] : "group" + std::to_string(index);
    }
    std::string external(std::uint16_t index) const {
        return index < externals_.size() ? externals_[index] : "external" + std::to_string(index);
    }

    void add_publics(const char* kind, Reader& r, std::uint8_t type) {
        const std::uint16_t group_index = r.index();
        const std::uint16_t segment_index = r.index();
        // The frame number is present only when the segment index is 0, and must be read then, or
        // the first name would start two bytes early.
        std::string base = segment_index == 0 ? "frame " + hex(r.uint(2)) : segment(segment_index);
        if (group_index != 0) base += " (" + group(group_index) + ")";
        while (!r.done()) {
            const std::string name = r.name();
            // Odd record types (0x91, 0xB7) carry 32-bit offsets, even ones (0x90, 0xB6) 16-bit
            // offsets.
            const std::uint32_t offset = r.uint(type & 1 ? 4 : 2);
            // The type index is not shown, but must be read to reach the next name.
            r.index();
            line(std::string(kind) + " " + base + "+" + hex(offset) + " " + name);
        }
    }

    // Each entry has two bytes for mode, location and offset, one byte of methods, then only the
    // fields those methods call for. For example, E4 10 56 01 is offset 0x10, segment-relative,
    // location 9 (not printed), frame F5 without a datum, and as target external 1 without a
    // displacement.
    void add_fixups(Reader& r) {
        line("FIXUPP");
        while (!r.done()) {
            const std::uint8_t first = r.u8();
            // The offset has ten bits: the low two of the first byte are its top bits.
            const std::uint32_t offset = ((first & 3u) << 8) | r.u8();
            const std::uint8_t fix = r.u8();
            std::string text = "  +" + hex(offset) + ((first & 0x40) ? " segment-relative" : " self-relative");
            if (((first >> 2) & 0xF) != 9) text += " location " + std::to_string((first >> 2) & 0xF);
            const unsigned frame = (fix >> 4) & 7;
            // A frame datum follows only when bit 7 is clear and the method is below 4. Reading
            // one in other cases would take bytes from the target and put the rest of the record
            // out of step.
            if ((fix & 0x80) == 0 && frame < 4) {
                const std::uint16_t datum = r.index();
                text += " frame " + (frame == 1 ? group(datum) : "F" + std::to_string(frame) + ":" + std::to_string(datum));
            } else {
                text += " frame F" + std::to_string(frame);
            }
            // When bit 3 is set there is no target datum, and the line names no target.
            if ((fix & 0x08) == 0) {
                const std::uint16_t datum = r.index();
                const unsigned method = fix & 3;
                text += " target " + (method == 0 ? segment(datum)
                                      : method == 2 ? external(datum)
                                                    : "T" + std::to_string(method) + ":" + std::to_string(datum));
            }
            if ((fix & 0x04) == 0) text += " displacement " + hex(r.uint(4));
            line(text);
        }
    }

    void add(const Rec& rec) {
        Reader r{rec.contents};
        switch (rec.type) {
            case 0x80: line("THEADR " + r.name()); return;
            case 0x88:
                line("COMENT");
                bytes_lines(rec.contents, 0);
                return;
            case 0x8A: line("MODEND " + hex(r.u8())); return;
            case 0x96:
            case 0xCA: {
                std::string text = rec.type == 0x96 ? "LNAMES" : "LLNAMES";
                while (!r.done()) {
                    // Numbering runs on from one record to the next, and LNAMES and LLNAMES share
                    // it.
                    names_.push_back(r.name());
                    text += " '" + names_.back() + "'";
                }
                line(text);
                return;
            }
            case 0x99: {
                const std::uint8_t attributes = r.u8();
                const std::uint32_t length = r.uint(4);
                const std::uint16_t name = r.index();
                const std::uint16_t class_name = r.index();
                // The name is stored without quotes, so list_name, which would add them, serves
                // only for an index outside the table.
                segments_.push_back(name < names_.size() ? names_[name] : list_name(name));
                line("SEGDEF " + segments_.back() + " class " + list_name(class_name) + " attributes " +
                     hex(attributes) + " length " + hex(length));
                return;
            }
            case 0x9A: {
                const std::uint16_t name = r.index();
                groups_.push_back(name < names_.size() ? names_[name] : list_name(name));
                // The segments themselves are not listed, only whether anything follows the
                // group's name.
                line("GRPDEF " + groups_.back() + (r.done() ? "" : " with segments"));
                return;
            }
            // EXTDEF, LEXTDEF and COMDEF append to the same table, since a fixup's external index
            // counts through all of them in record order.
            case 0x8C:
            case 0xB4:
                while (!r.done()) {
                    externals_.push_back(r.name());
                    r.index();
                    line(std::string(rec.type == 0x8C ? "EXTDEF " : "LEXTDEF ") + externals_.back());
                }
                return;
            case 0xB0:
                while (!r.done()) {
                    externals_.push_back(r.name());
                    r.index();
                    const std::uint8_t data_type = r.u8();
                    const std::uint8_t marker = r.u8();
                    // The marker tells how many bytes hold the length, or else is itself the
                    // length: 81 00 02 gives 0x200, and 40 gives 0x40.
                    const std::uint32_t length = marker == 0x81 ? r.uint(2)
                                                 : marker == 0x84 ? r.uint(3)
                                                 : marker == 0x88 ? r.uint(4)
                                                                  : marker;
                    line("COMDEF " + externals_.back() + " type " + hex(data_type) + " length " + hex(length));
                }
                return;
            case 0x90:
            case 0x91: add_publics("PUBDEF", r, rec.type); return;
            case 0xB6:
            case 0xB7: add_publics("LPUBDEF", r, rec.type); return;
            case 0x9D: add_fixups(r); return;
            case 0xA1: {
                const std::uint16_t segment_index = r.index();
                const std::uint32_t offset = r.uint(4);
                // After the two reads `at` stands at the first data byte, so the difference is the
                // data size: 1029 bytes of contents with a one-byte index leave 1024.
                line("LEDATA " + segment(segment_index) + "+" + hex(offset) + ", " +
                     std::to_string(rec.contents.size() - r.at) + " bytes");
                bytes_lines(rec.contents, r.at);
                return;
            }
            case 0xA3: {
                const std::uint16_t segment_index = r.index();
                const std::uint32_t offset = r.uint(4);
                line("LIDATA " + segment(segment_index) + "+" + hex(offset));
                // The repeated blocks are shown as stored, not expanded.
                bytes_lines(rec.contents, r.at);
                return;
            }
            case 0xC3: {
                const std::uint8_t flags = r.u8();
                const std::uint8_t attributes = r.u8();
                const std::uint8_t align = r.u8();
                const std::uint32_t offset = r.uint(4);
                r.index();
                std::string base;
                // Only when the low four bits are 0 do a group index and a segment index come
                // before the name. Both must be read, though only the segment is shown.
                if ((attributes & 0x0F) == 0) {
                    r.index();
                    base = " in " + segment(r.index());
                }
                const std::uint16_t name = r.index();
                line("COMDAT " + list_name(name) + base + " flags " + hex(flags) + " attributes " +
                     hex(attributes) + " align " + std::to_string(align) + " offset " + hex(offset));
                bytes_lines(rec.contents, r.at);
                return;
            }
            // All the contents are shown, so a change in such a record still changes the listing.
            default:
                line("record " + hex(rec.type));
                bytes_lines(rec.contents, 0);
        }
    }

    std::vector<Rec> records_;
    std::string text_;
    // Indexed as OMF numbers them, from 1.
    std::vector<std::string> names_{""};
    // The empty first entry takes number 0, so that a record's index can be used directly; this
    // holds for all four tables.
    std::vector<std::string> segments_{""};
    std::vector<std::string> groups_{""};
    std::vector<std::string> externals_{""};
};

}  // namespace

// A new Listing for each call starts the numbering afresh for each module.
std::string omf_listing(const Bytes& module) { return Listing(module).text(); }

}  // namespace kavro::test
