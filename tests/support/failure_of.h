#pragma once
// What a call ends with on the one failure path, for tests that call converters,
// name rewriting or the option parser directly rather than through a whole run.
#include <string>
#include <utility>

#include "bytes/failure.h"

namespace kavro::test {

// The message of the failure that `action` raises, or an empty string when it
// returns.
template <typename Action>
std::string failure_of(Action&& action) {
    const std::optional<Failure> failure = failure_of_run(std::forward<Action>(action));
    return failure ? failure->message : std::string();
}

}  // namespace kavro::test
