/*
 * Settles equal spellings first, then compares full paths on Windows or file identity elsewhere; a
 * failed lookup answers false.
 */
#include "front/same_file.h"

#if defined(_WIN32)
#include <cstdlib>
#include <cstring>
#else
#include <sys/stat.h>
#endif

namespace kavro {

bool names_one_file(const std::string& first, const std::string& second) {
    // Still matches a file not yet created, where stat fails.
    if (first == second) return true;
#if defined(_WIN32)
    char first_path[_MAX_PATH];
    char second_path[_MAX_PATH];
    if (_fullpath(first_path, first.c_str(), sizeof first_path) == nullptr ||
        _fullpath(second_path, second.c_str(), sizeof second_path) == nullptr)
        return false;
    return _stricmp(first_path, second_path) == 0;
#else
    struct stat first_status {};
    struct stat second_status {};
    // stat follows symbolic links, so a link matches its target; hard links share an inode.
    return ::stat(first.c_str(), &first_status) == 0 &&
           ::stat(second.c_str(), &second_status) == 0 &&
           first_status.st_dev == second_status.st_dev &&
           first_status.st_ino == second_status.st_ino;
#endif
}

}  // namespace kavro
