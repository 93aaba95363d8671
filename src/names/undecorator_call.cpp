#include "names/undecorator_call.h"

#include "names/guarded_call.h"

namespace kavro {

namespace {
// The longest counted name: a length byte and 255 characters. A plug-in may make
// a name longer than its input, up to that.
constexpr std::size_t kUndecoratorRoom = 256;
}  // namespace

std::uint8_t call_undecorator(OutputStream& out, CountedName input,
                              const UndecoratorSettings& undecorator) {
    std::uint8_t* target = out.room(kUndecoratorRoom);
    const std::uint32_t keep_leading = undecorator.keep_leading ? 1 : 0;
    const std::uint32_t keep_end = undecorator.keep_end ? 1 : 0;
    const std::uint32_t result =
        undecorator.plugin
            ? call_plugin_guarded(undecorator.function, input.at, target, keep_leading, keep_end)
            : undecorator.function(input.at, target, keep_leading, keep_end);
    out.advance(std::size_t{target[0]} + 1);
    // Only bit 0 is the import-name result: the caller ORs it into the external's
    // flags, and a plug-in must not be able to set any other flag there.
    return static_cast<std::uint8_t>(result & 1);
}

}  // namespace kavro
