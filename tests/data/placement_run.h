#pragma once
// A whole module through the record loop, for communals and COMDATs: a prelude of
// LNAMES, 32-bit SEGDEFs with given declared lengths (and a non-zero checksum) and
// an EXTDEF, then the records under test. The state stays open afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/declared_length.h"
#include "support/direct_run.h"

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

class PlacementRun {
public:
    // Segments 1, 2, ... with these declared lengths.
    PlacementRun& segments(std::vector<std::uint32_t> declared_lengths) {
        declared_lengths_ = std::move(declared_lengths);
        return *this;
    }
    // LNAMES names 1, 2, ...
    PlacementRun& lnames(std::vector<std::string> names) {
        lnames_ = std::move(names);
        return *this;
    }
    // Externals defined before the records, by one EXTDEF.
    PlacementRun& externals_before(std::uint32_t count) {
        externals_before_ = count;
        return *this;
    }
    PlacementRun& options(std::vector<std::string> tokens) {
        option_tokens_ = std::move(tokens);
        return *this;
    }

    // Converts the module; returns the failure message, or an empty string.
    [[nodiscard]] std::string run(const Bytes& records) {
        run_ = std::make_unique<DirectRun>(module({prelude(), records}), option_tokens_);
        return run_->run();
    }

    ConversionState& state() { return run_->state(); }
    const std::string& standard_output() const { return run_->standard_output(); }

    // The records written for the records under test (MODEND left out).
    std::vector<Rec> output() const {
        const std::vector<Rec> all = run_->records();
        if (all.size() < prelude_records_ + 1) {
            ADD_FAILURE() << "the output lacks the prelude or MODEND";
            return {};
        }
        return {all.begin() + static_cast<long>(prelude_records_), all.end() - 1};
    }
    std::uint32_t declared(std::uint32_t segment) const {
        const ConversionState& state = run_->state();
        return declared_length(state.segments, state.output, segment);
    }
    std::uint8_t segdef_checksum(std::uint32_t segment) const {
        const ConversionState& state = run_->state();
        return state.output.byte_at(state.segments.checksum_field_of(segment));
    }

private:
    Bytes prelude() {
        Bytes bytes;
        prelude_records_ = 1;  // THEADR
        auto add = [&](const Bytes& r) {
            bytes.insert(bytes.end(), r.begin(), r.end());
            ++prelude_records_;
        };
        if (!lnames_.empty()) {
            Bytes names;
            for (const std::string& text : lnames_) names = cat({names, name(text)});
            add(record(0x96, names));
        }
        for (std::uint32_t length : declared_lengths_)
            add(record(0x99, cat({{0xA9}, u32(length), {0x01, 0x01, 0x01}}), kSegdefChecksum));
        if (externals_before_ != 0) {
            Bytes externals;
            const Bytes external = cat({name("e"), index(0)});
            for (std::uint32_t i = 0; i < externals_before_; ++i)
                externals.insert(externals.end(), external.begin(), external.end());
            add(record(0x8C, externals));
        }
        return bytes;
    }

    std::vector<std::uint32_t> declared_lengths_;
    std::vector<std::string> lnames_;
    std::uint32_t externals_before_ = 0;
    std::vector<std::string> option_tokens_;
    std::size_t prelude_records_ = 0;
    std::unique_ptr<DirectRun> run_;
};

}  // namespace kavro::test
