#pragma once
// Whether two file names reach one file, for the Pascal unit, which must never be
// written over the object file or the input.
#include <string>

namespace kavro {

// True when both name the same existing file (POSIX: the same device and inode;
// Windows: the same full path, compared without regard to case), or are spelled
// alike.
bool names_one_file(const std::string& first, const std::string& second);

}  // namespace kavro
