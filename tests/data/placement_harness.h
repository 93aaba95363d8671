#pragma once
// Runs COMDEF and COMDAT records through their converters in a conversion state
// prepared directly: segments with given declared lengths (32-bit SEGDEF records
// already in the output, with a non-zero checksum), LNAMES names, and externals
// defined before. The state stays open afterwards for inspection.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/comdat.h"
#include "data/comdef.h"
#include "data/declared_length.h"
#include "front/conversion_state.h"
#include "support/omf_builder.h"

namespace kavro::test {

inline constexpr std::uint8_t kSegdefChecksum = 0x5A;

// The single-name EXTDEF and PUBDEF records that communals and COMDATs become.
inline Bytes extdef1(std::string_view text, std::uint16_t type_index = 0) {
    return record(0x8C, cat({name(text), index(type_index)}));
}
inline Bytes pubdef1(std::uint16_t group, std::uint16_t segment, std::string_view text,
                     std::uint32_t offset, std::uint16_t type_index = 0) {
    return record(0x91,
                  cat({index(group), index(segment), name(text), u32(offset), index(type_index)}));
}

// Strips one leading underscore, so that tests can tell undecorated names apart.
inline std::uint32_t KAVRO_UNDECORATOR_CALL strip_underscore(const unsigned char* input,
                                                             unsigned char* output, std::uint32_t,
                                                             std::uint32_t) {
    const bool strip = input[0] > 0 && input[1] == '_';
    const unsigned length = input[0] - (strip ? 1u : 0u);
    output[0] = static_cast<unsigned char>(length);
    for (unsigned i = 0; i < length; ++i) output[1 + i] = input[1 + i + (strip ? 1 : 0)];
    return 0;
}

class PlacementHarness {
public:
    PlacementHarness() { options_.undecorator = strip_underscore; }

    // Segments 1, 2, ... with these declared lengths.
    PlacementHarness& segments(std::vector<std::uint32_t> declared_lengths) {
        declared_lengths_ = std::move(declared_lengths);
        return *this;
    }
    // LNAMES names 1, 2, ...
    PlacementHarness& lnames(std::vector<std::string> names) {
        lnames_ = std::move(names);
        return *this;
    }
    PlacementHarness& externals_before(std::uint32_t count) {
        externals_before_ = count;
        return *this;
    }
    PlacementHarness& options(const std::vector<std::string>& tokens) {
        if (parse_options(tokens, options_)) ADD_FAILURE() << "bad options";
        return *this;
    }

    // Converts `records` (COMDEF, LCOMDEF, COMDAT; every other record is copied).
    // Returns the failure message, or an empty string.
    std::string run(const Bytes& records) {
        for (const std::string& text : lnames_) {
            const Bytes counted = name(text);
            name_offsets_.push_back(input_.size());
            input_.insert(input_.end(), counted.begin(), counted.end());
        }
        records_start_ = input_.size();
        input_.insert(input_.end(), records.begin(), records.end());
        state_ = std::make_unique<ConversionState>(InputImage{input_.data(), input_.size()},
                                                   options_, out_, err_);
        try {
            prepare();
            convert_records();
        } catch (const Failure& failure) {
            return failure.message;
        }
        return {};
    }

    ConversionState& state() { return *state_; }
    const std::string& standard_output() const { return out_.text(); }

    // The records written after the prepared SEGDEFs.
    std::vector<Rec> output() const {
        const OutputStream& out = state_->output;
        return records_of(Bytes(out.data() + prelude_end_, out.data() + out.cursor()));
    }
    std::uint32_t declared(std::uint32_t segment) const {
        return declared_length(state_->segments, state_->output, segment);
    }
    std::uint8_t segdef_checksum(std::uint32_t segment) const {
        return state_->output.byte_at(state_->segments.checksum_field_of(segment));
    }

private:
    void prepare() {
        OutputStream& out = state_->output;
        for (std::uint32_t length : declared_lengths_) {
            const std::size_t start = out.cursor();
            const Bytes segdef =
                record(0x99, cat({{0xA9}, u32(length), {1, 1, 1}}), kSegdefChecksum);
            out.bytes(segdef.data(), segdef.size());
            const std::uint32_t segment = state_->segments.add(start + 4);
            state_->segments.checksum_field[segment] = out.cursor() - 1;
        }
        prelude_end_ = out.cursor();
        for (std::size_t offset : name_offsets_) state_->lnames.add(offset);
        for (std::uint32_t i = 0; i < externals_before_; ++i) state_->externals.next_index();
    }

    // The record loop's dispatch for these records, LCOMDEF retag included.
    void convert_records() {
        std::size_t current = records_start_;
        while (current < input_.size()) {
            const Record record = read_record(state_->input, current);
            switch (record.type) {
                case 0xB8:
                    input_[record.start] = 0xB0;
                    state_->local_record = true;
                    continue;
                case 0xB0:
                    convert_comdef(*state_, record);
                    break;
                case 0xC2:
                case 0xC3:
                    convert_comdat(*state_, record);
                    break;
                default:
                    state_->output.copy_record(state_->input, record);
                    break;
            }
            current = record.next();
        }
    }

    std::vector<std::uint32_t> declared_lengths_;
    std::vector<std::string> lnames_;
    std::uint32_t externals_before_ = 0;
    Options options_;
    TextSink out_;
    TextSink err_;
    Bytes input_;
    std::vector<std::size_t> name_offsets_;
    std::size_t records_start_ = 0;
    std::size_t prelude_end_ = 0;
    std::unique_ptr<ConversionState> state_;
};

}  // namespace kavro::test
