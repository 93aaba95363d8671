#pragma once
// What a call ends with on the one failure path, for tests that call converters,
// name rewriting or the option parser directly rather than through a whole run.
#include <string>

#include "omf/failure.h"

namespace kavro::test {

// The message of the failure that `action` raises, or an empty string when it
// returns.
template <typename Action>
std::string failure_of(Action&& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.message;
    }
    return {};
}

}  // namespace kavro::test
