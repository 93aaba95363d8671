#include "coff/long_names.h"

#include <cstdint>

namespace kavro::coff {

namespace {

constexpr std::size_t kHashDigits = 16;
// The characters of the whole name that the note shows.
constexpr std::size_t kShownCharacters = 60;

std::uint64_t fnv1a_64(std::string_view text) {
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001B3ull;
    }
    return hash;
}

}  // namespace

std::string short_name(std::string_view name) {
    if (name.size() <= kLongestName) return std::string(name);
    // "_" and hex digits neither add decoration nor end a name the undecorator
    // cuts, so the undecorated short name keeps the hash that tells it apart.
    std::string text(kLongestName, '_');
    name.copy(text.data(), kLongestName - 1 - kHashDigits);
    std::uint64_t hash = fnv1a_64(name);
    for (std::size_t i = kLongestName; i > kLongestName - kHashDigits; --i, hash >>= 4)
        text[i - 1] = "0123456789abcdef"[hash & 0xF];
    return text;
}

void NameWriter::append(OutputStream& out, std::string_view name) {
    if (name.size() <= kLongestName) {
        out.u8(static_cast<std::uint8_t>(name.size()));
        out.bytes(reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
        return;
    }
    if (shortened_.empty()) first_ = name;
    shortened_.insert(name);
    const std::string text = short_name(name);
    out.u8(static_cast<std::uint8_t>(text.size()));
    out.bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string NameWriter::note() const {
    if (shortened_.empty()) return {};
    const std::string shown = std::string(first_.substr(0, kShownCharacters)) + "\xE2\x80\xA6";  // "…"
    if (shortened_.size() == 1)
        return "KAVRO: 1 name longer than 255 characters was shortened; it is \"" + shown + "\".\n";
    return "KAVRO: " + std::to_string(shortened_.size()) +
           " names longer than 255 characters were shortened; the first is \"" + shown + "\".\n";
}

}  // namespace kavro::coff
