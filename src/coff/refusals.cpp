/*
 * Builds the one-line texts that explain why an input is refused. The message functions return the
 * finished line, newline included, and leave reporting it to the caller. Section and DLL names
 * pass through shown first, so that a control character in the input cannot break the line.
 */
#include "coff/refusals.h"

#include "coff/coff_format.h"

namespace kavro::coff {

namespace {

// Digits are taken from the low end and put in front: 0x1c gives "c", then "1c". Testing after the
// first digit makes zero come out as "0x0".
std::string hex(std::uint32_t value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdef"[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + digits;
}

// A section name as the message shows it: on one line, control characters as "?".
std::string shown(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

}  // namespace

std::string relocation_type_name(std::uint16_t type) {
    switch (type) {
        case 0x0000: return "ABSOLUTE";
        case 0x0001: return "DIR16";
        case 0x0002: return "REL16";
        case kRelocationDir32: return "DIR32";
        case kRelocationDir32Nb: return "DIR32NB";
        case 0x0009: return "SEG12";
        case kRelocationSection: return "SECTION";
        case kRelocationSecRel: return "SECREL";
        case 0x000C: return "TOKEN";
        case 0x000D: return "SECREL7";
        case kRelocationRel32: return "REL32";
        default: return "type " + hex(type);
    }
}

std::string alignment_message(std::string_view section, std::uint32_t bytes) {
    return "KAVRO: Section \"" + shown(section) + "\" asks for " + std::to_string(bytes) +
           "-byte alignment; OMF segments align to at most 256 bytes.\n";
}

std::string relocation_message(std::string_view section, std::uint16_t type, std::uint32_t offset,
                               bool in_code) {
    const std::string relocation = relocation_type_name(type) + " relocation at " + hex(offset);
    // The same two types outside code say nothing about thread-local variables, so they get the
    // general message.
    if (in_code && (type == kRelocationSecRel || type == kRelocationSection))
        return "KAVRO: Section \"" + shown(section) + "\" reads thread-local variables (a " + relocation +
               "), which the Delphi linker cannot link; declare them threadvar in Pascal.\n";
    return "KAVRO: Section \"" + shown(section) + "\" holds a " + relocation +
           ", which the Delphi linker cannot apply.\n";
}

std::string import_member_message(std::string_view dll) {
    // An empty name drops the whole phrase, so that no empty quotes are shown.
    const std::string named = dll.empty() ? std::string() : " for \"" + shown(dll) + "\"";
    return "KAVRO: The input is an import library member" + named +
           "; declare its functions external in Pascal instead, or give its library with /L.\n";
}

}  // namespace kavro::coff
