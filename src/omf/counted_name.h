#pragma once
// A counted name: one length byte (0 to 255), then that many bytes, no terminator.
#include <cstdint>
#include <string>
#include <string_view>

namespace kavro {

struct CountedName {
    const std::uint8_t* at = nullptr;  // the length byte; the characters follow it

    std::uint8_t length() const { return at[0]; }
    const std::uint8_t* chars() const { return at + 1; }
    std::size_t size_with_length_byte() const { return std::size_t{at[0]} + 1; }
    std::string_view view() const {
        return {reinterpret_cast<const char*>(at + 1), at[0]};
    }
};

// A name as a message prints it: up to its length or its first zero byte, as a C
// string would be printed.
inline std::string_view printed_part(std::string_view name) {
    return name.substr(0, name.find('\0'));
}

// A name, or a module's name, in double quotes as a message prints it.
inline std::string quoted_in_message(std::string_view name) {
    std::string text = "\"";
    text += printed_part(name);
    text += '"';
    return text;
}

}  // namespace kavro
