#pragma once
// Runs of FIXUP subrecords that the conversion writes back byte for byte, or with
// nothing but their displacement moved into the data. Most fixups of compiled
// code need nothing else settled or rewritten; they are found by reading alone,
// and copied to the output as they are found.
//
// Such a subrecord is an Offset32 FIXUP that names no thread, a frame other than F0, F2 and F4 (which are rewritten), index
// fields in their shortest form (as the index writer writes them), a target that is
// no placed communal, no import pointer and no absolute symbol, and a location
// inside data that is no iterated data. Being sure is enough: a 2-byte index field
// whose first byte is 0x80 counts as not in its shortest form, and a 2-byte segment
// index from 0x4000 on as a placed communal's. Such subrecords, like every other,
// take the general way, which writes them right all the same.
#include <cstddef>
#include <cstdint>

#include "conversion/external_table.h"
#include "fixups/fixup_location.h"
#include "omf/output_stream.h"

namespace kavro {

class UnchangedSubrecords {
public:
    // Bytes of room past the end of the record that copy_run() may write.
    static constexpr std::size_t kSpareRoom = 8;

    // For the subrecords of a FIXUPP record whose contents end at `end` in `input`,
    // which relocate `data`.
    UnchangedSubrecords(const std::uint8_t* input, std::size_t end, const FixupData& data,
                        bool iterated, const ExternalTable& externals);

    struct Run {
        std::size_t end;      // input position after the run; where it began when empty
        std::size_t written;  // output bytes written for it
    };
    // Copies the run of subrecords from `at` on that go out as they came, or with
    // nothing but their displacement moved into the data (`output`'s bytes at the
    // location), to `out`: the cursor of `output`, with room for the bytes from `at`
    // to the end plus kSpareRoom. Bytes past the run may be written too.
    Run copy_run(std::size_t at, std::uint8_t* out, OutputStream& output) const;

private:
    // The longest subrecord copied takes 7 bytes before its displacement: 2 locat
    // bytes, the fixup data byte and two 2-byte index fields. Each is copied as 8
    // bytes, and its fields are read from them without a bounds check each; those
    // of the last few subrecords of the record, from a copy of the record's tail
    // padded with zeros (where one with a displacement takes the general way).
    static constexpr std::size_t kRead = 8;

    // Whether the subrecord goes out as it came (with its displacement moved into
    // the data when `displacement`); `length` is its length before any displacement.
    bool copied(const std::uint8_t* subrecord, std::size_t& length, bool& displacement) const;

    const std::uint8_t* input_;
    std::size_t end_;
    std::size_t tail_start_;  // subrecords from here on are read from tail_
    // Data offsets below it are fixup locations inside the data: without a
    // displacement, and with one (which needs the data to be there).
    std::size_t locations_[2];
    std::size_t data_start_;  // output position of the data's first byte
    bool iterated_;
    const ExternalTable& externals_;
    std::uint8_t tail_[2 * kRead] = {};
};

}  // namespace kavro
