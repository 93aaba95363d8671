#include "omf/record.h"

#include "omf/failure.h"

namespace kavro {

Record read_record(const InputImage& image, std::size_t start) {
    if (start > image.size || image.size - start < 3) fail_invalid_input();
    Record record;
    record.start = start;
    record.type = image.data[start];
    record.length = load_u16(image.data + start + 1);
    if (image.size - start - 3 < record.length) fail_invalid_input();
    return record;
}

void RecordReader::need(std::size_t count) const {
    if (position_ > end_ || end_ - position_ < count) fail_invalid_input();
}

std::uint8_t RecordReader::u8() {
    need(1);
    return base_[position_++];
}

std::uint16_t RecordReader::u16() {
    need(2);
    const std::uint16_t value = load_u16(base_ + position_);
    position_ += 2;
    return value;
}

std::uint32_t RecordReader::u32() {
    need(4);
    const std::uint32_t value = load_u32(base_ + position_);
    position_ += 4;
    return value;
}

std::uint8_t RecordReader::peek() const {
    need(1);
    return base_[position_];
}

IndexField RecordReader::index() {
    const std::uint8_t first = u8();
    if ((first & 0x80) == 0) return IndexField{first, 1, 0};
    const std::uint8_t second = u8();
    return IndexField{static_cast<std::uint16_t>(((first & 0x7F) << 8) | second), 2, 0};
}

IndexField RecordReader::segment_index(const PlacementTable& placements) {
    IndexField field = index();
    if (field.value > kPseudoSegmentBase) {
        const std::size_t entry = field.value - kPseudoSegmentBase;
        if (entry >= kPlacementEntries) fail_invalid_input();
        const PlacementEntry& placed = placements.entries[entry];
        if (placed.segment == 0) fail_invalid_input();
        field.placement = static_cast<std::uint16_t>(entry);
        field.value = placed.segment;
    }
    return field;
}

CountedName RecordReader::name() {
    need(1);
    const std::uint8_t length = base_[position_];
    need(std::size_t{length} + 1);
    CountedName name{base_ + position_};
    position_ += std::size_t{length} + 1;
    return name;
}

const std::uint8_t* RecordReader::bytes(std::size_t count) {
    need(count);
    const std::uint8_t* p = base_ + position_;
    position_ += count;
    return p;
}

}  // namespace kavro
