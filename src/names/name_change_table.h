#pragma once
// A name-change table of /CL, /CE or /CP entries: old name, new name, and the
// occurrence the entry applies to. Name rewriting advances the hit counters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kavro {

struct NameChangeEntry {
    std::uint16_t hits = 0;
    std::uint16_t wanted_occurrence = 0;  // 0: every occurrence
    std::string old_name;
    std::string new_name;  // at most 255 characters, checked when the option is parsed
};

class NameChangeTable {
public:
    explicit NameChangeTable(std::size_t capacity) : capacity_(capacity) {
        entries_.reserve(capacity);
    }
    // A full table is an exceeded capacity: invalid input.
    void add(NameChangeEntry entry);
    std::vector<NameChangeEntry>& entries() { return entries_; }
    const std::vector<NameChangeEntry>& entries() const { return entries_; }
    std::size_t capacity() const { return capacity_; }

private:
    std::size_t capacity_;
    std::vector<NameChangeEntry> entries_;
};

}  // namespace kavro
