#include "names/undecorator_call.h"

namespace kavro {

namespace {
constexpr std::size_t kUndecoratorRoom = 256;  // a counted name of 255 characters
}

std::uint8_t call_undecorator(ConversionState& state, CountedName input) {
    OutputStream& out = state.output;
    std::uint8_t* target = out.room(kUndecoratorRoom);
    const std::uint32_t result =
        state.options.undecorator(input.at, target, state.options.keep_leading ? 1 : 0,
                                  state.options.keep_end ? 1 : 0);
    out.advance(std::size_t{target[0]} + 1);
    return static_cast<std::uint8_t>(result & 1);
}

}  // namespace kavro
