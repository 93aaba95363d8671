#pragma once
// The order of a set's {$L} lines. The Delphi compiler links a module against the
// publics of the modules linked before it and the routines declared in Pascal
// before it, so each module goes after the modules whose publics it uses. Where
// modules use each other, the routines that an earlier module takes from a later
// one are declared before the first {$L}; data cannot be declared so, and a cycle
// of data uses alone has no order that links.
#include <cstdint>
#include <string_view>
#include <vector>

namespace kavro {

// `user` uses `name`, which `definer` defines.
struct ModuleUse {
    std::uint32_t definer = 0;
    std::uint32_t user = 0;
    bool code = false;
    std::string_view name;
};

struct LinkOrder {
    std::vector<std::uint32_t> order;           // every module once
    std::vector<ModuleUse> backward_routines;   // uses of a routine of a later module
    // Each cycle of data uses, its modules in order (each uses the next one's
    // data, the last the first's); the modules still get an order.
    std::vector<std::vector<std::uint32_t>> data_cycles;
};

// Modules are numbered 0 to count - 1 in the order given, which breaks ties, so
// that modules that need no reordering keep theirs. Linear in modules and uses.
LinkOrder link_order(std::uint32_t count, const std::vector<ModuleUse>& uses);

}  // namespace kavro
