#pragma once
// A conversion run held open, for tests that reach into its state: tables filled
// by hand before a record is converted (placements, externals) and read
// afterwards, the whole input through the record loop or one record at a time
// through a single converter, and the output as bytes or records.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion_state.h"
#include "support/omf_builder.h"

namespace kavro::test {

class DirectRun {
public:
    // `input` is the input image as given (a module, or bare records for tests
    // that call converters one by one); `option_tokens` are parsed first.
    explicit DirectRun(Bytes input, const std::vector<std::string>& option_tokens = {});
    DirectRun(const DirectRun&) = delete;
    DirectRun& operator=(const DirectRun&) = delete;

    // The state refers to these options, so changes reach the converters.
    Options& options() { return options_; }
    ConversionState& state() { return *state_; }
    const ConversionState& state() const { return *state_; }

    // What COMDEF fills for a placed communal.
    void place(std::uint16_t entry, std::uint16_t segment, std::uint32_t base_offset);
    // What an external definition fills for the fixup conversion.
    void set_external(std::uint32_t index, std::uint8_t flags, std::uint32_t absolute_value = 0);

    // The whole input through the record loop. Returns the message of the failure
    // that ended it, or an empty string.
    [[nodiscard]] std::string run();
    // The next input record through one converter, as the record loop would call
    // it; returns what it appended to the output. A failure is raised as it is.
    Bytes convert_next(RecordConverter converter);

    Bytes output() const;
    // `count` output bytes at `position`, for checking what a position in the state
    // points at.
    Bytes output_at(std::size_t position, std::size_t count) const;
    std::uint32_t u32_at(std::size_t position) const { return state_->output.u32_at(position); }
    std::size_t cursor() const { return state_->output.cursor(); }
    std::vector<Rec> records() const { return records_of(output()); }
    // The records between THEADR and MODEND.
    std::vector<Rec> body() const { return body_of(output()); }

    const std::string& standard_output() const { return standard_output_.text(); }
    const std::string& standard_error() const { return standard_error_.text(); }

private:
    Bytes input_;
    Options options_;
    TextSink standard_output_;
    TextSink standard_error_;
    std::unique_ptr<ConversionState> state_;
    std::size_t next_record_ = 0;
};

}  // namespace kavro::test
