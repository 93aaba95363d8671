#pragma once
// A conversion state of its own for calling name rewriting directly: names are
// fed as counted names from a byte buffer and read back from the output stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "front/conversion_state.h"
#include "front/options.h"
#include "front/text_sink.h"
#include "names/name_rewriting.h"
#include "support/omf_builder.h"

namespace kavro::test {

struct Rewritten {
    std::string name;
    std::uint8_t result = 0;
    bool operator==(const Rewritten&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rewritten& r) {
    return os << '"' << r.name << "\" result " << int{r.result};
}

class NameRun {
public:
    NameRun() = default;
    explicit NameRun(const std::vector<std::string>& option_tokens) {
        EXPECT_EQ(parse_options(option_tokens, options), std::nullopt);
    }

    // Rewrites `input` through `table` at the output cursor; checks that the
    // cursor moved exactly past the counted name written.
    Rewritten rewrite(const std::string& input, NameChangeTable& table,
                      Undecorate undecorate = Undecorate::Yes) {
        const Bytes counted = name(input);
        ConversionState& s = state();
        const std::size_t at = s.output.cursor();
        const std::uint8_t result = rewrite_name(s, CountedName{counted.data()}, table, undecorate);
        const std::uint8_t length = s.output.byte_at(at);
        EXPECT_EQ(s.output.cursor(), at + 1 + length) << "cursor after " << input;
        const std::uint8_t* chars = s.output.data() + at + 1;
        return {std::string(reinterpret_cast<const char*>(chars), length), result};
    }
    Rewritten external(const std::string& input) { return rewrite(input, options.external_changes); }

    // Made on first use, so that a test can set options first.
    ConversionState& state() {
        if (!state_)
            state_ = std::make_unique<ConversionState>(InputImage{image_.data(), image_.size()},
                                                       options, out_, err_);
        return *state_;
    }

    Options options;

private:
    Bytes image_ = module({});
    TextSink out_;
    TextSink err_;
    std::unique_ptr<ConversionState> state_;
};

inline NameChangeEntry change(std::string old_name, std::string new_name,
                              std::uint16_t wanted = 0) {
    NameChangeEntry entry;
    entry.wanted_occurrence = wanted;
    entry.old_name = std::move(old_name);
    entry.new_name = std::move(new_name);
    return entry;
}

}  // namespace kavro::test
