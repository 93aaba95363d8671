#pragma once
// A set of names that keeps no names: each entry is a number that the caller's
// `name_of` turns back into its name (a symbol's name in the input or the output),
// so an entry costs a 4-byte slot whatever the name's length, and nothing is
// copied. Names compare exactly, or (folded) without regard to ASCII case, as
// Pascal compares identifiers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kavro {

template <typename NameOf>
class NameSet {
public:
    NameSet(NameOf name_of, bool folded) : name_of_(name_of), folded_(folded) {}

    // The number of the name equal to `name` that is in the set already; else
    // nothing, and `number` (whose name is `name`) is in the set now.
    std::optional<std::uint32_t> insert(std::string_view name, std::uint32_t number) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        std::size_t slot = hash(name) & (slots_.size() - 1);
        while (const std::uint32_t entry = slots_[slot]) {
            if (same(name_of_(entry - 1), name)) return entry - 1;
            slot = (slot + 1) & (slots_.size() - 1);
        }
        slots_[slot] = number + 1;
        ++count_;
        return std::nullopt;
    }

    std::optional<std::uint32_t> find(std::string_view name) const {
        if (slots_.empty()) return std::nullopt;
        std::size_t slot = hash(name) & (slots_.size() - 1);
        while (const std::uint32_t entry = slots_[slot]) {
            if (same(name_of_(entry - 1), name)) return entry - 1;
            slot = (slot + 1) & (slots_.size() - 1);
        }
        return std::nullopt;
    }

    bool contains(std::string_view name) const { return find(name).has_value(); }

private:
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

    std::size_t hash(std::string_view name) const {
        std::uint64_t h = 0xcbf29ce484222325u;
        for (char c : name) {
            h ^= static_cast<unsigned char>(folded_ ? lower(c) : c);
            h *= 0x100000001b3u;
        }
        return static_cast<std::size_t>(h ^ (h >> 29));
    }

    bool same(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        if (!folded_) return a == b;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i])) return false;
        return true;
    }

    void grow() {
        std::vector<std::uint32_t> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 64 : 2 * old.size(), 0);
        for (const std::uint32_t entry : old) {
            if (entry == 0) continue;
            std::size_t slot = hash(name_of_(entry - 1)) & (slots_.size() - 1);
            while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
            slots_[slot] = entry;
        }
    }

    NameOf name_of_;
    bool folded_;
    std::vector<std::uint32_t> slots_;  // number + 1 of an entry, 0 for none; a power of two
    std::size_t count_ = 0;
};

}  // namespace kavro
