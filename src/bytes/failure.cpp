/*
 * Throws the failures of a run and derives an exit status from a message's length, with 255 for
 * multiples of 256.
 */
#include "bytes/failure.h"

namespace kavro {

void fail_invalid_input() { throw Failure{kInvalidInputMessage}; }

void fail_with(std::string message) { throw Failure{std::move(message)}; }

int failure_status(const std::string& message) {
    const int length = static_cast<int>(message.size());
    return length % 256 == 0 ? 255 : length;
}

}  // namespace kavro
