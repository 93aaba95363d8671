#pragma once
// Data records built from their fields, and a conversion run whose state the test
// can reach: to fill placement entries by hand (placed communals) and to look at
// the segment table and the last data record afterwards.
#include <cstdint>
#include <memory>
#include <utility>

#include "front/conversion_state.h"
#include "front/record_loop.h"
#include "support/omf_builder.h"

namespace kavro::test {

inline Bytes byte(std::uint8_t value) { return Bytes{value}; }

// Segment index 0x4000 + entry: the data of a placed communal.
inline std::uint16_t pseudo(std::uint16_t entry) {
    return static_cast<std::uint16_t>(0x4000 + entry);
}

inline Bytes segdef16(std::uint8_t attributes, std::uint16_t length) {
    return record(0x98, cat({byte(attributes), u16(length), index(1), index(2), index(1)}));
}

inline Bytes ledata16(std::uint16_t segment, std::uint16_t offset, const Bytes& data) {
    return record(0xA0, cat({index(segment), u16(offset), data}));
}
inline Bytes ledata32(std::uint16_t segment, std::uint32_t offset, const Bytes& data) {
    return record(0xA1, cat({index(segment), u32(offset), data}));
}
inline Bytes lidata16(std::uint16_t segment, std::uint16_t offset, const Bytes& blocks) {
    return record(0xA2, cat({index(segment), u16(offset), blocks}));
}
inline Bytes lidata32(std::uint16_t segment, std::uint32_t offset, const Bytes& blocks) {
    return record(0xA3, cat({index(segment), u32(offset), blocks}));
}

// Input blocks with 2-byte (16) or 4-byte (32) repeat counts.
inline Bytes leaf16(std::uint16_t repeat, const Bytes& content) {
    return cat({u16(repeat), u16(0), byte(static_cast<std::uint8_t>(content.size())), content});
}
inline Bytes leaf32(std::uint32_t repeat, const Bytes& content) {
    return cat({u32(repeat), u16(0), byte(static_cast<std::uint8_t>(content.size())), content});
}
inline Bytes nest16(std::uint16_t repeat, std::uint16_t count) {
    return cat({u16(repeat), u16(count)});
}
inline Bytes nest32(std::uint32_t repeat, std::uint16_t count) {
    return cat({u32(repeat), u16(count)});
}

// A 32-bit FIXUPP with no subrecords; only its type matters to the data before it.
inline Bytes fixupp32() { return record(0x9D, {}); }

// The gap-fill record as the conversion writes it.
inline Bytes gap_fill(std::uint16_t segment, std::uint32_t start, std::uint32_t length) {
    return record(0xA3, cat({index(segment), u32(start), u32(length), u16(1), u32(1), u16(0),
                             byte(1), byte(0)}));
}

// Output offset of the first record after the THEADR that module() writes.
inline std::size_t first_record_start() { return record(0x80, name("t.c")).size(); }

inline Rec rec(const Bytes& single_record) { return records_of(single_record).at(0); }

// The records of a conversion's output between THEADR and MODEND.
inline std::vector<Rec> body_of(const ConversionOutcome& outcome) {
    std::vector<Rec> all = records_of(outcome.output);
    if (all.size() < 2) return {};
    return {all.begin() + 1, all.end() - 1};
}

inline std::vector<Rec> recs(std::initializer_list<Bytes> records) {
    std::vector<Rec> out;
    for (const Bytes& r : records) out.push_back(rec(r));
    return out;
}

class DirectRun {
public:
    explicit DirectRun(Bytes module)
        : input_(std::move(module)),
          state_(std::make_unique<ConversionState>(InputImage{input_.data(), input_.size()},
                                                   options_, out_, err_)) {}

    ConversionState& state() { return *state_; }

    // What a COMDEF record would have filled for a placed communal.
    void place(std::uint16_t entry, std::uint16_t segment, std::uint32_t base_offset) {
        state_->placements.entries[entry] = PlacementEntry{segment, base_offset, 0};
    }

    void run() { run_record_loop(*state_); }

    // Converts one record given by its position in the module's record list.
    void convert_record(std::size_t number, RecordConverter converter) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < number; ++i) at = read_record(state_->input, at).next();
        converter(*state_, read_record(state_->input, at));
    }

    Bytes output() const {
        return Bytes(state_->output.data(), state_->output.data() + state_->output.cursor());
    }
    std::vector<Rec> body() const {
        std::vector<Rec> all = records_of(output());
        return {all.begin() + 1, all.end() - 1};
    }
    // Output bytes at an offset, for checking what a position in the state points at.
    Bytes output_at(std::size_t position, std::size_t count) const {
        const Bytes all = output();
        return Bytes(all.begin() + static_cast<long>(position),
                     all.begin() + static_cast<long>(position + count));
    }

private:
    Bytes input_;
    Options options_;
    TextSink out_;
    TextSink err_;
    std::unique_ptr<ConversionState> state_;
};

}  // namespace kavro::test
