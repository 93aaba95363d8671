#pragma once
// A conversion run held open, for tests that fill shared tables before a record
// is converted (placements, which COMDEF fills) or read them afterwards (the
// external table, the LNAMES name list).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "front/conversion_state.h"
#include "front/record_loop.h"
#include "support/omf_builder.h"

namespace kavro::test {

class SymbolRecordsRun {
public:
    explicit SymbolRecordsRun(Bytes input, const std::vector<std::string>& option_tokens = {})
        : input_(std::move(input)) {
        EXPECT_FALSE(parse_options(option_tokens, options_).has_value());
        state_ = std::make_unique<ConversionState>(InputImage{input_.data(), input_.size()},
                                                   options_, standard_output_, standard_error_);
    }

    ConversionState& state() { return *state_; }

    // The whole input through the record loop.
    void run() { run_record_loop(*state_); }
    // The first record of the input through one converter, as the loop would call it.
    void convert_first(RecordConverter converter) {
        converter(*state_, read_record(state_->input, 0));
    }

    Bytes output() const {
        const OutputStream& out = state_->output;
        return Bytes(out.data(), out.data() + out.cursor());
    }

private:
    Bytes input_;
    Options options_;
    TextSink standard_output_;
    TextSink standard_error_;
    std::unique_ptr<ConversionState> state_;
};

}  // namespace kavro::test
