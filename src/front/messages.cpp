/*
 * Builds the run's variable texts and returns them as strings, printing nothing itself.
 */
#include "front/messages.h"

#include <cstdio>

namespace kavro {

std::string banner() {
    char text[96];
    // The minor number is padded to two digits, so 1 and 2 give "1.02".
    std::snprintf(text, sizeof text, "\nKAVRO %u.%02u converts 32bit OMF to Delphi linkable OMF\n",
                  kVersionMajor, kVersionMinor);
    return text;
}

std::string invalid_option_message(const std::string& token) {
    return "KAVRO: Invalid option '" + token + "'!\n";
}

std::string converting_line(const std::string& input_name, const std::string& output_name) {
    return "Converting \"" + input_name + "\" to \"" + output_name + "\"\n";
}

}  // namespace kavro
