#include "names/name_rewriting.h"

#include "names/undecorator_call.h"

namespace kavro {

namespace {

bool matches(const NameChangeEntry& entry, CountedName input) {
    // A name holding a zero byte matches nothing: the table's names are C strings.
    const std::string_view name = input.view();
    return name.find('\0') == std::string_view::npos && entry.old_name == name;
}

}  // namespace

std::uint8_t rewrite_name(OutputStream& out, CountedName input, NameChangeTable& table,
                          const UndecoratorSettings& undecorator, Undecorate undecorate) {
    // Every matching entry counts the name, even after one has applied, so that
    // each entry's occurrence numbers hold on their own; the last applying entry wins.
    const NameChangeEntry* applied = nullptr;
    for (NameChangeEntry& entry : table.entries()) {
        if (!matches(entry, input)) continue;
        ++entry.hits;
        if (entry.wanted_occurrence == 0 || entry.wanted_occurrence == entry.hits) applied = &entry;
    }
    // A replaced name is the user's final word: never undecorated, and never an
    // import pointer (its result is 0).
    if (applied != nullptr) {
        out.name(std::string_view(applied->new_name));
        return 0;
    }
    if (undecorate == Undecorate::Yes && !undecorator.disabled)
        return call_undecorator(out, input, undecorator);
    out.name(input);
    return 0;
}

}  // namespace kavro
