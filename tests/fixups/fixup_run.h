#pragma once
// Runs the FIXUPP converter on its own: the data records it patches are written
// into the output by hand and the tables it reads are filled directly, so a test
// states exactly the data, externals and placements a FIXUPP record meets.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "fixups/fixupp.h"
#include "support/direct_run.h"

namespace kavro::test {

class FixupRun : public DirectRun {
public:
    // `input`: the input image, FIXUPP records back to back.
    using DirectRun::DirectRun;

    // Writes a 32-bit data record for segment 1 into the output and makes it the last
    // data record. With `continues_previous` its data follows on the previous
    // record's data, so the previous record's bytes are reachable before offset 0.
    // Returns the output offset of its first data byte.
    std::size_t write_data_record(const Bytes& data, bool continues_previous = false,
                                  std::uint8_t type = 0xA1) {
        OutputStream& output = state().output;
        std::optional<LastDataRecord>& last = state().last_data;
        const std::size_t record_start = output.cursor();
        const std::size_t length_field = output.begin_record(type);
        output.index(1);
        output.u32(next_offset_);
        const std::size_t data_start = output.cursor();
        output.bytes(data.data(), data.size());
        output.close_record(length_field);
        if (!continues_previous) next_offset_ += 0x1000;  // leaves a gap to the previous data
        const auto length = static_cast<std::uint32_t>(data.size());
        const bool iterated = type == 0xA2 || type == 0xA3;
        if (iterated)
            last = LastDataRecord::iterated_data(record_start, data_start, data_start + length);
        else
            last = LastDataRecord::enumerated(last, record_start, data_start, length,
                                              DataStream{1, 0}, next_offset_);
        next_offset_ += length;
        return data_start;
    }

    // Converts the next input record; returns what it appended to the output.
    Bytes convert_next() { return DirectRun::convert_next(convert_fixupp); }

private:
    std::uint32_t next_offset_ = 0;  // segment offset of the next data record's data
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
