/*
 * Checks record headers and length-prefixed names against the bounds of the input before taking
 * them, and fails on input that is cut short.
 */
#include "omf/record.h"

#include "bytes/failure.h"

namespace kavro {

Record read_record(const InputImage& image, std::size_t start) {
    // Compares the bytes left, since start + 3 could overflow.
    if (start > image.size || image.size - start < 3) fail_invalid_input();
    Record record;
    record.start = start;
    record.type = image.data[start];
    record.length = load_u16(image.data + start + 1);
    if (image.size - start - 3 < record.length) fail_invalid_input();
    return record;
}

CountedName RecordReader::name() {
    need(1);
    const std::uint8_t length = base_[position_];
    need(std::size_t{length} + 1);
    CountedName name{base_ + position_};
    position_ += std::size_t{length} + 1;
    return name;
}

}  // namespace kavro
