#include "names/name_rewriting.h"

#include <cstring>

#include "names/undecorator_call.h"

namespace kavro {

namespace {
bool matches(const NameChangeEntry& entry, CountedName input) {
    // A name holding a zero byte matches nothing: the table's names are C strings.
    const std::string_view name = input.view();
    return name.find('\0') == std::string_view::npos && entry.old_name == name;
}
}  // namespace

std::uint8_t rewrite_name(ConversionState& state, CountedName input, NameChangeTable& table,
                          Undecorate undecorate) {
    const NameChangeEntry* applied = nullptr;
    for (NameChangeEntry& entry : table.entries()) {
        if (!matches(entry, input)) continue;
        ++entry.hits;
        if (entry.wanted_occurrence == 0 || entry.wanted_occurrence == entry.hits) applied = &entry;
    }
    OutputStream& out = state.output;
    if (applied != nullptr) {
        // New names are at most 255 characters: longer ones are refused as options.
        out.u8(static_cast<std::uint8_t>(applied->new_name.size()));
        out.bytes(reinterpret_cast<const std::uint8_t*>(applied->new_name.data()),
                  applied->new_name.size());
        return 0;
    }
    if (undecorate == Undecorate::Yes && !state.options.no_undecorate && !state.local_record)
        return call_undecorator(state, input);
    out.name(input);
    return 0;
}

}  // namespace kavro
