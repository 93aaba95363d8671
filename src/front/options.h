#pragma once
// The run's settings, filled by the option parser before the input is read and
// fixed from then on, except the hit counters that name rewriting advances.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "names/undecorator.h"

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

struct AbsoluteSymbol {
    std::string name;
    std::uint32_t value = 0;
};

inline constexpr std::size_t kLnameChanges = 128;
inline constexpr std::size_t kExternalChanges = 512;
inline constexpr std::size_t kPublicChanges = 1024;
inline constexpr std::size_t kAbsoluteSymbols = 8192;
inline constexpr int kOptionFileDepthLimit = 64;

struct Options {
    Options();

    bool change_names_only = false;    // /C+
    bool no_dllimport = false;         // /D-
    bool keep_non_offset32 = false;    // /F+
    bool no_undecorate = false;        // /U-
    bool keep_leading = false;         // /U_*
    bool keep_end = false;             // /U*_

    UndecorateNameFunction undecorator = builtin_undecorate_name;
    bool plugin_undecorator = false;   // set when /UU replaced the built-in one

    NameChangeTable lname_changes;     // /CL
    NameChangeTable external_changes;  // /CE
    NameChangeTable public_changes;    // /CP
    std::vector<AbsoluteSymbol> absolute_symbols;  // /SE, in option order
    std::string pascal_unit;           // /P: the Pascal unit to write (the last /P); empty for none

    // Looks a name up among the /SE entries; the first entry of that name wins.
    const AbsoluteSymbol* find_absolute(std::string_view name) const;
};

// Parses option tokens in order; option files (/O) are read and parsed in place
// of their token. Returns the offending token, as parsing left it, when a token
// is invalid. Exceeded capacities and nesting raise the invalid-input failure.
std::optional<std::string> parse_options(const std::vector<std::string>& tokens,
                                         Options& options);

// Whether a token is a well-formed option by its syntax alone (an /O token with a
// name and every /UU token count, whether or not the file or library opens).
bool is_well_formed_option(const std::string& token);

}  // namespace kavro
