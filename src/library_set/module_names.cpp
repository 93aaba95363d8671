/*
 * Reads one module in a single forward pass over its OMF records and sorts the names it meets into
 * the lists of a ModuleNames. Later records refer to earlier ones by an index that starts at 1:
 * segment definitions look up their names in lnames_, and publics, communals and COMDATs look up
 * their segment in code_segments_. Record order therefore matters, since a lookup sees just what
 * was read before it. The results are views into the image, which must outlive them.
 */
#include "library_set/module_names.h"

#include "delphi/linker_limits.h"
#include "omf/communal_length.h"
#include "omf/record_fields.h"

namespace kavro {

namespace {

// A COMDEF data type from 1 to 0x5F is taken as a segment index, which makes the communal a public
// of that segment; from 0x60 up it stays a communal.
constexpr std::uint8_t kFirstPrintedDataType = 0x60;

// Setting bit 0x20 lowers ASCII capitals, so "FAR_CODE" matches as well as "code". The length test
// comes first because size() - 4 would wrap on a shorter name.
bool ends_with_code(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view tail = name.substr(name.size() - 4);
    for (std::size_t i = 0; i < 4; ++i)
        if ((tail[i] | 0x20) != "code"[i]) return false;
    return true;
}

// FNV-1a, with unsigned wraparound. The running hash is passed in and returned, so data split over
// several COMDAT records hashes the same as in one piece.
std::uint64_t hash_bytes(std::uint64_t hash, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}
constexpr std::uint64_t kHashStart = 0xCBF29CE484222325ull;

// Good for one read(), which moves the result out. It keeps a reference to the image.
class NameReader {
public:
    explicit NameReader(const InputImage& image) : image_(image) {}

    ModuleNames read() {
        std::size_t current = 0;
        while (current < image_.size) {
            const Record record = read_record(image_, current);
            RecordReader reader(image_, record);
            read_one(record, reader);
            // The next offset comes from the record, not from the reader, so a handler may leave
            // bytes unread.
            current = record.next();
        }
        return std::move(names_);
    }

private:
    // Index 1 is lnames_[0]. Index 0, or one past the names read so far, is a failure here, while
    // segment_is_code() answers false for such an index.
    std::string_view lname(std::uint16_t index) const {
        if (index == 0 || index > lnames_.size()) fail_invalid_input();
        return lnames_[index - 1];
    }
    bool segment_is_code(std::uint16_t segment) const {
        return segment != 0 && segment <= code_segments_.size() && code_segments_[segment - 1];
    }

    void read_one(const Record& record, RecordReader& reader) {
        switch (record.type) {
            // Both record types append to one table, because they share one index sequence.
            case kLnames:
            case kLlnames:
                while (!reader.at_end()) lnames_.push_back(reader.name().view());
                break;
            case kSegdef16:
            case kSegdef32: read_segdef(record, reader); break;
            case kPubdef16:
            case kPubdef32:
            case kLpubdef16:
            case kLpubdef32: read_pubdef(record, reader); break;
            case kExtdef:
                while (!reader.at_end()) {
                    names_.externals.push_back(reader.name().view());
                    // The type index has to be consumed to reach the next name.
                    reader.index();
                }
                break;
            case kCextdef:
                while (!reader.at_end()) {
                    names_.externals.push_back(lname(reader.index().value));
                    reader.index();
                }
                break;
            case kComdef: read_comdef(reader); break;
            case kComdat16:
            case kComdat32: read_comdat(record, reader); break;
            default: break;
        }
    }

    void read_segdef(const Record& record, RecordReader& reader) {
        const std::uint8_t attributes = reader.u8();
        // The top three bits are the alignment; 0 marks an absolute segment, which has three extra
        // bytes before its length.
        if ((attributes >> 5) == 0) reader.skip(3);  // frame number and offset
        reader.skip(offset_width_of(record.type));
        const std::uint16_t name = reader.index().value;
        const std::uint16_t class_name = reader.index().value;
        const bool code = (class_name != 0 && class_name <= lnames_.size() &&
                           ends_with_code(lnames_[class_name - 1])) ||
                          (name != 0 && name <= lnames_.size() &&
                           is_code_segment_name(lnames_[name - 1]));
        // Data segments are pushed too, or the indexes of later segments would shift.
        code_segments_.push_back(code);
    }

    void read_pubdef(const Record& record, RecordReader& reader) {
        const bool local = record.type == kLpubdef16 || record.type == kLpubdef32;
        reader.index();  // group
        const std::uint16_t segment = reader.index().value;
        if (segment == 0) reader.u16();  // the frame of an absolute base
        const bool code = segment_is_code(segment);
        while (!reader.at_end()) {
            const std::string_view name = reader.name().view();
            reader.offset(offset_width_of(record.type));
            reader.index();
            if (local)
                names_.local_names.push_back(name);
            else
                names_.publics.push_back(DefinedName{name, code});
        }
    }

    void read_comdef(RecordReader& reader) {
        while (!reader.at_end()) {
            const std::string_view name = reader.name().view();
            reader.index();
            const std::uint8_t data_type = reader.u8();
            // The size follows the type byte and its form depends on it, so it is consumed before
            // the name is filed.
            read_communal_size(reader, data_type);
            if (data_type == 0) fail_invalid_input();
            if (data_type < kFirstPrintedDataType)
                names_.publics.push_back(DefinedName{name, segment_is_code(data_type)});
            else
                names_.communals.push_back(name);
        }
    }

    void read_comdat(const Record& record, RecordReader& reader) {
        const std::uint8_t flags = reader.u8();
        const std::uint8_t attributes = reader.u8();
        reader.u8();  // alignment
        reader.offset(offset_width_of(record.type));
        reader.index();  // type
        bool code = false;
        // The low half places the COMDAT: 1 and 3 are code, 2 and 4 data, and other values read a
        // group and a segment index. With attributes 0x13 the selection is 0x10 and the COMDAT is
        // code.
        switch (attributes & 0x0F) {
            case 1:
            case 3: code = true; break;
            case 2:
            case 4: break;
            default:
                reader.index();  // group
                code = segment_is_code(reader.index().value);
                break;
        }
        const std::string_view name = lname(reader.index().value);
        const std::size_t count = reader.remaining();
        const std::uint8_t* data = reader.bytes(count);
        if ((flags & kComdatContinuation) != 0) {
            // The rest of the COMDAT that the last first record began.
            if (!in_public_comdat_ || names_.comdats.empty()) return;
            ComdatCopy& copy = names_.comdats.back();
            // A first record of 100 bytes and a continuation of 20 give a size of 120.
            copy.size += static_cast<std::uint32_t>(count);
            copy.contents = hash_bytes(copy.contents, data, count);
            return;
        }
        in_public_comdat_ = (flags & kComdatLocal) == 0;
        if (!in_public_comdat_) {
            names_.local_names.push_back(name);
            return;
        }
        names_.comdats.push_back(ComdatCopy{name, static_cast<std::uint8_t>(attributes & 0xF0), code,
                                            static_cast<std::uint32_t>(count),
                                            hash_bytes(kHashStart, data, count)});
    }

    const InputImage& image_;
    ModuleNames names_;
    std::vector<std::string_view> lnames_;
    std::vector<bool> code_segments_;
    // Whether the last first record was public. Without it, the continuation of a local COMDAT
    // would be added to the public one before it.
    bool in_public_comdat_ = false;
};

}  // namespace

ModuleNames read_module_names(const InputImage& image) { return NameReader(image).read(); }

}  // namespace kavro
