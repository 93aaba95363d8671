#pragma once
// Runs the FIXUPP converter on its own: the data records it patches are written
// into the output by hand and the tables it reads are filled directly, so a test
// states exactly the data, externals and placements a FIXUPP record meets.
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fixups/fixupp.h"
#include "front/conversion_state.h"
#include "support/omf_builder.h"

namespace kavro::test {

class FixupHarness {
public:
    // `input`: the input image, FIXUPP records back to back.
    explicit FixupHarness(Bytes input) : input_(std::move(input)) {
        state_ = std::make_unique<ConversionState>(InputImage{input_.data(), input_.size()},
                                                   options, standard_output_, standard_error_);
    }

    Options options;  // read by the converter through the state

    ConversionState& state() { return *state_; }

    // Writes a 32-bit data record for segment 1 into the output and makes it the last
    // data record. With `continues_previous` its data follows on the previous
    // record's data, so the previous record's bytes are reachable before offset 0.
    // Returns the output offset of its first data byte.
    std::size_t write_data_record(const Bytes& data, bool continues_previous = false,
                                  std::uint8_t type = 0xA1) {
        OutputStream& output = state_->output;
        LastDataRecord& last = state_->last_data;
        const std::size_t previous_end = last.data_end;
        const std::uint32_t previous_length = last.data_length;
        last.present = true;
        last.record_start = output.cursor();
        const std::size_t length_field = output.begin_record(type);
        output.index(1);
        output.u32(0);
        last.data_start = output.cursor();
        output.bytes(data.data(), data.size());
        last.data_end = output.cursor();
        last.data_length = static_cast<std::uint32_t>(data.size());
        last.previous_data_end = continues_previous ? previous_end : 0;
        last.previous_reachable = continues_previous ? previous_length : 0;
        output.close_record(length_field);
        return last.data_start;
    }

    // Converts the next input record; returns what it appended to the output.
    Bytes convert_next() {
        const Record record = read_record(state_->input, next_);
        next_ = record.next();
        const std::size_t before = state_->output.cursor();
        convert_fixupp(*state_, record);
        return output_bytes(before, state_->output.cursor() - before);
    }

    Bytes output_bytes(std::size_t at, std::size_t count) const {
        const std::uint8_t* data = state_->output.data();
        return Bytes(data + at, data + at + count);
    }
    std::uint32_t u32_at(std::size_t at) const { return state_->output.u32_at(at); }
    std::size_t cursor() const { return state_->output.cursor(); }
    const std::string& messages() const { return standard_error_.text(); }

    void set_external(std::uint32_t index, std::uint8_t flags, std::uint32_t value = 0) {
        state_->externals[index] = ExternalEntry{flags, value};
    }

private:
    Bytes input_;
    TextSink standard_output_;
    TextSink standard_error_;
    std::unique_ptr<ConversionState> state_;
    std::size_t next_ = 0;
};

// A data block of `size` bytes, zero but for the bytes given at their offsets.
inline Bytes data_block(std::size_t size,
                        std::initializer_list<std::pair<std::size_t, Bytes>> parts = {}) {
    Bytes data(size, 0);
    for (const auto& [at, bytes] : parts)
        for (std::size_t i = 0; i < bytes.size(); ++i) data.at(at + i) = bytes[i];
    return data;
}

// The messages of import-reference rewriting as printf formats them, which the
// converter's own formatting must match.
inline std::string code_change(std::size_t offset, unsigned k, unsigned old_byte,
                               unsigned new_byte) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "KAVRO: New file offset %#x: %u Code byte change: %02X -> %02X.\n",
                  static_cast<unsigned>(offset), k, old_byte, new_byte);
    return line;
}

inline std::string fixup_change(std::size_t offset, unsigned old_byte, unsigned new_byte) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "KAVRO: New file offset %#x: ^-> Fixup byte change: %02X -> %02X.\n",
                  static_cast<unsigned>(offset), old_byte, new_byte);
    return line;
}

inline std::string not_rewritten(std::size_t offset) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "KAVRO: New file offset %#x: Import pointer reference not rewritten.\n",
                  static_cast<unsigned>(offset));
    return line;
}

// Test names for parameterised cases from their `what`.
struct CaseName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    }
};

}  // namespace kavro::test
