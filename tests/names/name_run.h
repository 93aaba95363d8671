#pragma once
// Name rewriting called directly on a run's state: names are fed as counted names
// from a byte buffer and read back from the output stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "names/name_rewriting.h"
#include "support/direct_run.h"

namespace kavro::test {

struct Rewritten {
    std::string name;
    std::uint8_t result = 0;
    bool operator==(const Rewritten&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rewritten& r) {
    return os << '"' << r.name << "\" result " << int{r.result};
}

class NameRun : public DirectRun {
public:
    explicit NameRun(const std::vector<std::string>& option_tokens = {})
        : DirectRun(module({}), option_tokens) {}

    // Rewrites `input` through `table` at the output cursor; checks that the
    // cursor moved exactly past the counted name written.
    Rewritten rewrite(const std::string& input, NameChangeTable& table,
                      Undecorate undecorate = Undecorate::Yes) {
        const Bytes counted = name(input);
        ConversionState& s = state();
        const std::size_t at = s.output.cursor();
        const std::uint8_t result = rewrite_name(s.output, CountedName{counted.data()}, table,
                                                 s.options.undecorating, undecorate);
        const std::uint8_t length = s.output.byte_at(at);
        EXPECT_EQ(s.output.cursor(), at + 1 + length) << "cursor after " << input;
        const Bytes chars = output_at(at + 1, length);
        return {std::string(chars.begin(), chars.end()), result};
    }
    Rewritten external(const std::string& input) {
        return rewrite(input, options().external_changes);
    }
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
