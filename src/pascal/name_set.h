#pragma once
// A set of names that keeps no names: each entry is a number that the caller's
// `name_of` turns back into its name (a symbol's name in the input or the output),
// so an entry costs about 6 bytes of slots whatever the name's length, and nothing is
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
    // Every number the set is given is below `number_limit`; the bits of a slot
    // that such numbers leave free hold part of the name's hash, so that a probe
    // passes the names of other entries without reading them.
    NameSet(NameOf name_of, bool folded, std::uint32_t number_limit)
        : name_of_(name_of), folded_(folded) {
        while (index_bits_ < 32 && (std::uint64_t{1} << index_bits_) <= number_limit) ++index_bits_;
    }

    // Room for `count` names without growing.
    void reserve(std::size_t count) {
        if (count * 10 > slots_.size() * 7) rebuild(count * 10 / 7 + 1);
    }

    // The number of the name equal to `name` that is in the set already; else
    // nothing, and `number` (whose name is `name`) is in the set now.
    std::optional<std::uint32_t> insert(std::string_view name, std::uint32_t number) {
        if ((count_ + 1) * 10 > slots_.size() * 7) rebuild(slots_.empty() ? 64 : 2 * slots_.size());
        const std::uint32_t h = hash(name);
        std::size_t slot = start(h);
        while (const std::uint32_t entry = slots_[slot]) {
            if (matches(entry, h, name)) return number_of(entry);
            slot = next(slot);
        }
        slots_[slot] = entry_of(number, h);
        ++count_;
        return std::nullopt;
    }

    std::optional<std::uint32_t> find(std::string_view name) const {
        if (slots_.empty()) return std::nullopt;
        const std::uint32_t h = hash(name);
        std::size_t slot = start(h);
        while (const std::uint32_t entry = slots_[slot]) {
            if (matches(entry, h, name)) return number_of(entry);
            slot = next(slot);
        }
        return std::nullopt;
    }

    bool contains(std::string_view name) const { return find(name).has_value(); }

private:
    static char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

    std::uint32_t hash(std::string_view name) const {
        std::uint64_t h = 0xcbf29ce484222325u;
        for (char c : name) {
            h ^= static_cast<unsigned char>(folded_ ? lower(c) : c);
            h *= 0x100000001b3u;
        }
        // FNV leaves the last bytes in few high bits, and the slot comes from the high
        // bits: they are mixed in.
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdu;
        h ^= h >> 33;
        return static_cast<std::uint32_t>(h >> 32);
    }
    // The table has any number of slots: a hash is mapped onto them by its product.
    std::size_t start(std::uint32_t h) const {
        return static_cast<std::size_t>((std::uint64_t{h} * slots_.size()) >> 32);
    }
    std::size_t next(std::size_t slot) const { return slot + 1 == slots_.size() ? 0 : slot + 1; }

    std::uint32_t index_mask() const {
        return index_bits_ == 32 ? ~0u : (std::uint32_t{1} << index_bits_) - 1;
    }
    // The tag is the hash's low bits: the slot comes from its high bits, which the
    // entries a probe passes share.
    std::uint32_t tag_of(std::uint32_t h) const {
        return index_bits_ == 32 ? 0 : (h << index_bits_);
    }
    std::uint32_t entry_of(std::uint32_t number, std::uint32_t h) const {
        return tag_of(h) | (number + 1);
    }
    std::uint32_t number_of(std::uint32_t entry) const { return (entry & index_mask()) - 1; }
    bool matches(std::uint32_t entry, std::uint32_t h, std::string_view name) const {
        return (entry & ~index_mask()) == tag_of(h) && same(name_of_(number_of(entry)), name);
    }

    bool same(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        if (!folded_) return a == b;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != lower(b[i])) return false;
        return true;
    }

    void rebuild(std::size_t size) {
        std::vector<std::uint32_t> old;
        old.swap(slots_);
        slots_.assign(size, 0);
        for (const std::uint32_t entry : old) {
            if (entry == 0) continue;
            std::size_t slot = start(hash(name_of_(number_of(entry))));
            while (slots_[slot] != 0) slot = next(slot);
            slots_[slot] = entry;
        }
    }

    NameOf name_of_;
    bool folded_;
    std::uint32_t index_bits_ = 1;  // the low bits of a slot: number + 1
    std::vector<std::uint32_t> slots_;  // number + 1 of an entry, 0 for none; at most 70% full
    std::size_t count_ = 0;
};

}  // namespace kavro
