/*
 * Holds one conversion open so that a test can alter its tables between steps. Options are parsed
 * before the state is built on them, and the state reads the input bytes held by the same object.
 * Records are then converted either all at once by the loop or singly, with a position kept from
 * one call to the next.
 */
#include "support/direct_run.h"

#include <gtest/gtest.h>

#include "front/record_loop.h"
#include "support/failure_of.h"

namespace kavro::test {

DirectRun::DirectRun(Bytes input, const std::vector<std::string>& option_tokens)
    : input_(std::move(input)) {
    EXPECT_EQ(parse_options(option_tokens, options_), std::nullopt);
    state_ = std::make_unique<ConversionState>(InputImage{input_.data(), input_.size()}, options_,
                                               standard_output_, standard_error_);
}

void DirectRun::place(std::uint16_t entry, std::uint16_t segment, std::uint32_t base_offset) {
    state_->placements.entries.at(entry) = PlacementEntry{segment, base_offset, 0};
}

void DirectRun::set_external(std::uint32_t index, std::uint8_t flags,
                             std::uint32_t absolute_value) {
    state_->externals[index] = ExternalEntry{flags, absolute_value};
}

std::string DirectRun::run() {
    return failure_of([this] { run_record_loop(*state_); });
}

Bytes DirectRun::convert_next(RecordConverter converter) {
    const Record record = read_record(state_->input, next_record_);
    // Moved on before the converter runs, so a failure it raises still leaves the next call at the
    // following record.
    next_record_ = record.next();
    const std::size_t before = cursor();
    converter(*state_, record);
    return output_at(before, cursor() - before);
}

Bytes DirectRun::output() const { return output_at(0, cursor()); }

Bytes DirectRun::output_at(std::size_t position, std::size_t count) const {
    // Never past what was written, whatever a test asks for.
    if (position > cursor() || count > cursor() - position) {
        ADD_FAILURE() << "output bytes " << position << "+" << count << " past the cursor "
                      << cursor();
        return {};
    }
    const std::uint8_t* data = state_->output.data();
    return Bytes(data + position, data + position + count);
}

}  // namespace kavro::test
