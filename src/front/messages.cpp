/*
 * Builds the run's message texts as finished strings and leaves the printing to the caller.
 */
#include "front/messages.h"

#include <cstdio>

namespace kavro {

std::string banner() {
    char text[96];
    // The minor number is padded to two digits, so major 1 and minor 2 print as 1.02. A text
    // longer than 95 characters would be cut by snprintf, not run past the buffer.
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

std::string unreadable_debug_info_message(const std::string& module_name) {
    return "KAVRO: The debug information of \"" + module_name +
           "\" cannot be read; its routines are declared from their names.\n";
}

std::string types_in_pdb_message(const std::string& module_name) {
    return "KAVRO: \"" + module_name +
           "\" keeps its types in a PDB; compile with /Z7 for typed declarations.\n";
}

}  // namespace kavro
