#include "names/name_change_table.h"

#include "bytes/failure.h"

namespace kavro {

void NameChangeTable::add(NameChangeEntry entry) {
    if (entries_.size() >= capacity_) fail_invalid_input();
    entries_.push_back(std::move(entry));
}

}  // namespace kavro
