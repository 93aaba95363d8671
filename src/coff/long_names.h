#pragma once
// Names that a counted OMF name cannot hold (more than 255 characters: decorated
// C++ names of templates and of Debug builds) are shortened: their first
// characters, then "_" and a hash of the whole name, 255 characters in all. The
// hash is 64-bit FNV-1a, fixed here, so that one name gives one short name in
// every module, run and platform, and two modules that name one symbol agree.
// The beginning is long enough that the undecorator reads the same decoration the
// whole name starts with.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

#include "omf/output_stream.h"

namespace kavro::coff {

inline constexpr std::size_t kLongestName = 255;

// `name` as OMF holds it: itself when it fits, else shortened.
std::string short_name(std::string_view name);

// Bytes of a counted name for `name`: its length byte and its characters.
inline std::size_t counted_size(std::string_view name) {
    return 1 + (name.size() < kLongestName ? name.size() : kLongestName);
}

// Writes the names of one module and notes the ones it shortens.
class NameWriter {
public:
    // Appends `name` as a counted name, shortened when it does not fit.
    void append(OutputStream& out, std::string_view name);

    // The line that tells the shortened names, once per module, or nothing.
    std::string note() const;

private:
    std::unordered_set<std::string_view> shortened_;
    std::string_view first_;
};

}  // namespace kavro::coff
