#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "front/file_access.h"
#include "omf/failure.h"

// Names are passed to the ANSI functions exactly as the C runtime handed them
// over on the command line; the bytes of a file are never translated.

namespace kavro {

namespace {

// ReadFile and WriteFile move at most a DWORD of bytes per call.
constexpr DWORD kChunk = 1u << 30;

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (valid()) ::CloseHandle(handle_);
    }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    bool close() {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return ::CloseHandle(handle) != 0;
    }

private:
    HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Everything up to and including the last separator (or the drive of "C:name"),
// so that a file made from it lies in the same folder as `path`.
std::string folder_prefix_of(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string::npos) return path.substr(0, separator + 1);
    if (path.size() >= 2 && path[1] == ':') return path.substr(0, 2);
    return {};
}

// An output name that is a symbolic link names the file the link points to: that
// file is replaced and the link stays. A link that leads nowhere is left as named.
std::string follow_links(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return path;
    FileHandle linked(::CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!linked.valid()) return path;
    char final_path[MAX_PATH * 4];
    const DWORD length = ::GetFinalPathNameByHandleA(linked.get(), final_path, sizeof final_path,
                                                     FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= sizeof final_path) return path;
    return std::string(final_path, length);
}

bool write_all(HANDLE file, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const DWORD request = static_cast<DWORD>(std::min<std::size_t>(size, kChunk));
        DWORD written = 0;
        if (!::WriteFile(file, data, request, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

// A new file beside the target that no other file has the name of; the invalid
// handle when the folder cannot take one.
HANDLE create_temporary_file(const std::string& target, std::string& temporary) {
    const std::string prefix = folder_prefix_of(target) + ".kavro-";
    const unsigned long process = ::GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, "%lx-%llx-%u.tmp", process,
                      static_cast<unsigned long long>(::GetTickCount64()), attempt);
        temporary = prefix + suffix;
        const HANDLE file = ::CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

std::optional<InputFile> read_input_file(const std::string& name) {
    FileHandle file(::CreateFileA(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.valid()) return std::nullopt;
    LARGE_INTEGER length{};
    if (!::GetFileSizeEx(file.get(), &length) || length.QuadPart < 0) return std::nullopt;
    // A file larger than the address space cannot be held: exhausted memory.
    if (static_cast<unsigned long long>(length.QuadPart) > std::numeric_limits<std::size_t>::max())
        fail_invalid_input();
    InputFile input;
    input.size = static_cast<std::size_t>(length.QuadPart);
    input.data.reset(new std::uint8_t[input.size == 0 ? 1 : input.size]);
    std::size_t done = 0;
    while (done < input.size) {
        const DWORD request = static_cast<DWORD>(std::min<std::size_t>(input.size - done, kChunk));
        DWORD got = 0;
        if (!::ReadFile(file.get(), input.data.get() + done, request, &got, nullptr))
            return std::nullopt;
        if (got == 0) break;  // the file shrank while it was read
        done += got;
    }
    input.size = done;
    return input;
}

void write_output_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::string target = follow_links(name);
    const DWORD existing = ::GetFileAttributesA(target.c_str());
    const bool replaces = existing != INVALID_FILE_ATTRIBUTES;
    if (replaces) {
        // A folder, a read-only file or one that another program holds without
        // sharing it for writing cannot become the output. Opening it without
        // truncating asks only that.
        FileHandle probe(::CreateFileA(target.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe.valid()) fail_with(kCannotCreateOutputMessage);
    }

    std::string temporary;
    FileHandle file(create_temporary_file(target, temporary));
    if (!file.valid()) fail_with(kCannotCreateOutputMessage);
    bool ok = write_all(file.get(), data, size);
    ok = file.close() && ok;
    if (!ok) {
        ::DeleteFileA(temporary.c_str());
        fail_with(kCannotWriteOutputMessage);
    }

    // ReplaceFile keeps what the platform keeps of the replaced file: its
    // attributes, its security descriptor, its creation time. Where it cannot
    // (some file systems and shares), the plain replacing rename still gives a
    // complete file under the output name.
    DWORD replace_error = ERROR_SUCCESS;
    if (replaces) {
        if (::ReplaceFileA(target.c_str(), temporary.c_str(), nullptr,
                           REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                           nullptr, nullptr))
            return;
        replace_error = ::GetLastError();
    }
    if (::MoveFileExA(temporary.c_str(), target.c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return;
    // This ReplaceFile failure has already removed the old file: the temporary
    // file is the only complete copy left, so it stays.
    if (replace_error != ERROR_UNABLE_TO_MOVE_REPLACEMENT) ::DeleteFileA(temporary.c_str());
    fail_with(kCannotWriteOutputMessage);
}

}  // namespace kavro
#endif
