/*
 * Orders numbered modules so that definers come before their users where the uses allow it. The
 * graph of uses is split into strongly connected components, which are then emitted as their
 * definers are done, taking the smallest first member among those ready. Inside a component of
 * several modules just the data uses count, and where these form a cycle it is recorded and one
 * module is placed regardless. The routine uses that still point to a later module are collected
 * at the end, from the final positions.
 */
#include "library_set/set_order.h"

#include <algorithm>
#include <functional>
#include <queue>

namespace kavro {

namespace {

// Edges in compressed rows: the edges of node n are entries first[n] to first[n+1].
struct Rows {
    // Holds count + 1 entries, the last being the number of edges, so the last node needs no
    // special case.
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> edge;  // index into the uses
};

// A counting sort of the uses by the module that `end` picks, which must be below count. With 3
// modules and ends 0, 2, 2, the counts 0, 1, 0, 2 sum to first = 0, 1, 1, 3: module 1 has an empty
// row and module 2 has entries 1 and 2. Edges in a row keep the order of the uses.
template <typename End>
Rows rows_of(std::uint32_t count, const std::vector<ModuleUse>& uses, End end) {
    Rows rows;
    rows.first.assign(count + 1, 0);
    for (const ModuleUse& use : uses) ++rows.first[end(use) + 1];
    for (std::uint32_t n = 0; n < count; ++n) rows.first[n + 1] += rows.first[n];
    rows.edge.resize(uses.size());
    // A copy that moves on as rows fill, so that first keeps the row starts.
    std::vector<std::uint32_t> fill(rows.first.begin(), rows.first.end() - 1);
    for (std::uint32_t e = 0; e < uses.size(); ++e) rows.edge[fill[end(uses[e])]++] = e;
    return rows;
}

// Strongly connected components (Tarjan's, without recursion): the component of
// every module.
std::vector<std::uint32_t> components(std::uint32_t count, const std::vector<ModuleUse>& uses,
                                      const Rows& out, std::uint32_t& component_count) {
    constexpr std::uint32_t kUnseen = 0xFFFFFFFF;
    std::vector<std::uint32_t> index(count, kUnseen), low(count, 0), component(count, kUnseen);
    // `frames` stands in for the call stack, and cursor[v] is the next edge of v to follow, so a
    // visit resumes where it left off when a deeper one ends.
    std::vector<std::uint32_t> stack, frames, cursor(count, 0);
    std::vector<bool> on_stack(count, false);
    std::uint32_t next_index = 0;
    component_count = 0;
    for (std::uint32_t root = 0; root < count; ++root) {
        if (index[root] != kUnseen) continue;
        frames.push_back(root);
        index[root] = low[root] = next_index++;
        stack.push_back(root);
        on_stack[root] = true;
        cursor[root] = out.first[root];
        while (!frames.empty()) {
            const std::uint32_t v = frames.back();
            if (cursor[v] < out.first[v + 1]) {
                const std::uint32_t w = uses[out.edge[cursor[v]++]].user;
                if (index[w] == kUnseen) {
                    index[w] = low[w] = next_index++;
                    stack.push_back(w);
                    on_stack[w] = true;
                    cursor[w] = out.first[w];
                    frames.push_back(w);
                } else if (on_stack[w]) {
                    // A module seen before but no longer on the stack belongs to a finished
                    // component and must not lower low[v].
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            frames.pop_back();
            // What a recursive call would do on return: the caller can reach whatever v reaches.
            if (!frames.empty()) low[frames.back()] = std::min(low[frames.back()], low[v]);
            // If low[v] is still its own index, v is the root of a component, made up of v and
            // what lies above it on the stack.
            if (low[v] != index[v]) continue;
            std::uint32_t w;
            do {
                w = stack.back();
                stack.pop_back();
                on_stack[w] = false;
                component[w] = component_count;
            } while (w != v);
            // Edges run from definer to user, so a component of users is finished and numbered
            // before the one it depends on. run() does not rely on these numbers for the order.
            ++component_count;
        }
    }
    return component;
}

using MinHeap = std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, std::greater<>>;

class Orderer {
public:
    // out_ leads from a module to the uses of what it defines, in_ to the uses it makes itself.
    Orderer(std::uint32_t count, const std::vector<ModuleUse>& uses)
        : count_(count), uses_(uses),
          out_(rows_of(count, uses, [](const ModuleUse& use) { return use.definer; })),
          in_(rows_of(count, uses, [](const ModuleUse& use) { return use.user; })) {}

    LinkOrder run() {
        std::uint32_t component_count = 0;
        component_ = components(count_, uses_, out_, component_count);
        // The members of each component in the order given, and its first member.
        std::vector<std::vector<std::uint32_t>> members(component_count);
        // Modules are visited in rising order, so front() is the smallest number of a component.
        for (std::uint32_t n = 0; n < count_; ++n) members[component_[n]].push_back(n);
        // Counts uses, not components: three uses of one component count as 3 and are taken off
        // one by one below.
        std::vector<std::uint32_t> waiting(component_count, 0);
        for (const ModuleUse& use : uses_)
            if (component_[use.definer] != component_[use.user]) ++waiting[component_[use.user]];
        // Components by their first member: a min-heap of first members.
        MinHeap ready;
        for (std::uint32_t c = 0; c < component_count; ++c)
            if (waiting[c] == 0) ready.push(members[c].front());
        while (!ready.empty()) {
            // The heap holds modules, not components, so the component is looked up from its first
            // member.
            const std::uint32_t c = component_[ready.top()];
            ready.pop();
            order_component(members[c]);
            for (const std::uint32_t n : members[c])
                for (std::uint32_t e = out_.first[n]; e < out_.first[n + 1]; ++e) {
                    const std::uint32_t d = component_[uses_[out_.edge[e]].user];
                    if (d != c && --waiting[d] == 0) ready.push(members[d].front());
                }
        }
        std::vector<std::uint32_t> position(count_);
        // Components cannot wait on each other in a circle, so each gets emitted and the order
        // holds every module once.
        for (std::uint32_t i = 0; i < count_; ++i) position[result_.order[i]] = i;
        for (const ModuleUse& use : uses_)
            if (use.code && position[use.definer] > position[use.user])
                result_.backward_routines.push_back(use);
        return std::move(result_);
    }

private:
    // A module's use of its own data is left out, since it would make the module wait for itself.
    bool inner_data(const ModuleUse& use, std::uint32_t component) const {
        return !use.code && use.definer != use.user && component_[use.definer] == component &&
               component_[use.user] == component;
    }

    // Modules that use each other: ordered by their data uses alone, since the
    // routines among them can be declared in Pascal.
    void order_component(const std::vector<std::uint32_t>& members) {
        if (members.size() == 1) {
            result_.order.push_back(members.front());
            return;
        }
        const std::uint32_t component = component_[members.front()];
        for (const std::uint32_t n : members) {
            waiting_data_[n] = 0;
            placed_[n] = false;
        }
        for (const std::uint32_t n : members)
            for (std::uint32_t e = in_.first[n]; e < in_.first[n + 1]; ++e)
                if (inner_data(uses_[in_.edge[e]], component)) ++waiting_data_[n];
        MinHeap ready;
        for (const std::uint32_t n : members)
            if (waiting_data_[n] == 0) ready.push(n);
        std::size_t placed = 0;
        // Moves forward only, so the searches for an unplaced module stay linear in the size of
        // the component.
        std::size_t first_unplaced = 0;
        while (placed < members.size()) {
            std::uint32_t n;
            if (!ready.empty()) {
                n = ready.top();
                ready.pop();
                if (placed_[n]) continue;
            } else {
                while (placed_[members[first_unplaced]]) ++first_unplaced;
                // Nothing is ready, so each module left waits for data. The first of them is
                // placed anyway, which keeps the loop going; the cycle is traced before it is
                // marked as placed, because the walk follows unplaced modules.
                n = members[first_unplaced];
                result_.data_cycles.push_back(data_cycle_through(n, component));
            }
            placed_[n] = true;
            ++placed;
            result_.order.push_back(n);
            for (std::uint32_t e = out_.first[n]; e < out_.first[n + 1]; ++e) {
                const ModuleUse& use = uses_[out_.edge[e]];
                // A module placed to break a cycle may still have a count above 0; the placed_
                // test keeps it from being queued again.
                if (inner_data(use, component) && !placed_[use.user] && --waiting_data_[use.user] == 0)
                    ready.push(use.user);
            }
        }
    }

    // Every unplaced module waits for the data of another unplaced one: from
    // `start`, following those waits, the walk comes back to a module it met.
    std::vector<std::uint32_t> data_cycle_through(std::uint32_t start, std::uint32_t component) {
        std::vector<std::uint32_t> walk;
        std::vector<std::uint32_t>& seen_at = seen_at_;
        std::uint32_t n = start;
        // Called when no module is ready, so there is an unplaced definer to move to at each step,
        // and the walk must repeat a module in the end.
        while (seen_at[n] == kNotSeen) {
            seen_at[n] = static_cast<std::uint32_t>(walk.size());
            walk.push_back(n);
            for (std::uint32_t e = in_.first[n]; e < in_.first[n + 1]; ++e) {
                const ModuleUse& use = uses_[in_.edge[e]];
                if (inner_data(use, component) && !placed_[use.definer]) {
                    n = use.definer;
                    break;
                }
            }
        }
        // The walk may enter the cycle from outside. For 4, 2, 7 and then 2 again, seen_at[2] is
        // 1, so the cycle is 2, 7 and the lead-in 4 is dropped.
        std::vector<std::uint32_t> cycle(walk.begin() + seen_at[n], walk.end());
        // Resets just the entries touched, so a call costs no pass over the whole array.
        for (const std::uint32_t m : walk) seen_at[m] = kNotSeen;
        // Told from its first module in the order given.
        std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
        return cycle;
    }

    static constexpr std::uint32_t kNotSeen = 0xFFFFFFFF;
    // Must stay declared before the arrays below, whose initializers read it.
    std::uint32_t count_;
    const std::vector<ModuleUse>& uses_;
    Rows out_;
    Rows in_;
    std::vector<std::uint32_t> component_;
    std::vector<std::uint32_t> waiting_data_ = std::vector<std::uint32_t>(count_, 0);
    std::vector<bool> placed_ = std::vector<bool>(count_, false);
    std::vector<std::uint32_t> seen_at_ = std::vector<std::uint32_t>(count_, kNotSeen);
    LinkOrder result_;
};

}  // namespace

LinkOrder link_order(std::uint32_t count, const std::vector<ModuleUse>& uses) {
    return Orderer(count, uses).run();
}

}  // namespace kavro
