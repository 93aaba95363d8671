#pragma once
// The texts of the conversion run: banner, usage and the invalid-option message.
#include <string>

namespace kavro {

inline constexpr unsigned kVersionMajor = 1;
// Shown with at least two digits: 2 prints as 02, 20 as 20.
inline constexpr unsigned kVersionMinor = 2;

std::string banner();

inline constexpr const char kUsageText[] =
    "Usage: KAVRO <InputOMF> [OutputOMF] [Options]\n"
    "Options:\n"
    "/C+   Change names only\n"
    "/CL[#]name=name   Change [#th occurrence of] LNAME\n"
    "/CE[#]name=name   Change [#th occurrence of] EXT/COM/EXPDEF name\n"
    "/CP[#]name=name   Change [#th occurrence of] PUBDEF name\n"
    "/U-   Do not undecorate EXT/COM/EXP/PUBDEF names\n"
    "/UUdll   dll exporting user's UndecorateName\n"
    "/U_*   Keep leading underscore of EXT/COM/EXP/PUBDEF names\n"
    "/U*_   Keep end     underscore of EXT/COM/EXP/PUBDEF names\n"
    "/D-   Do not handle __declspec(dllimport)\n"
    "/SEname=value   Take EXTDEF as ABS\n"
    "/F+   Keep non Offset32 (debug) fixups\n"
    "/Ofile   Read options from file\n";

// The token is quoted whole, so a caller that wants only part of it shown cuts it first.
std::string invalid_option_message(const std::string& token);

// A run of several modules (an archive, /M or /L) writes into a folder.
inline constexpr const char kOutputFolderMessage[] =
    "KAVRO: Give an output folder when converting more than one module.\n";

std::string converting_line(const std::string& input_name, const std::string& output_name);

// A module's debug information that /P could not use; `module_name` as the
// Converting line names the input.
std::string unreadable_debug_info_message(const std::string& module_name);
std::string types_in_pdb_message(const std::string& module_name);

}  // namespace kavro
