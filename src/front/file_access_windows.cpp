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
#include <vector>

#include "front/file_access.h"
#include "bytes/failure.h"

// Names are passed to the ANSI functions exactly as the C runtime handed them
// over on the command line; the bytes of a file are never translated.

namespace kavro {

namespace {

// ReadFile and WriteFile move at most a DWORD of bytes per call.
constexpr DWORD kChunk = 1u << 30;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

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

// The full name of a path (folder and drive resolved), or the path itself when
// the system cannot give one.
std::string full_path_of(const std::string& path) {
    const DWORD needed = ::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::string full(needed, '\0');
    const DWORD length = ::GetFullPathNameA(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    return full;
}

// Everything up to and including the last separator of a full path, so that a
// file made from it lies in the same folder.
std::string folder_prefix_of(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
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

// The access rights of a file (its discretionary access-control list), to give
// the file that replaces it; nothing where the file system keeps none.
std::vector<unsigned char> access_rights_of(const std::string& path) {
    DWORD needed = 0;
    ::GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<unsigned char> descriptor(needed);
    if (needed == 0 || !::GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION,
                                           descriptor.data(), needed, &needed))
        descriptor.clear();
    return descriptor;
}

}  // namespace

void InputRelease::operator()(std::uint8_t* data) const { delete[] data; }


std::optional<InputFile> read_input_file(const std::string& name, InputMapping) {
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

bool mapped_input_cut_short() { return false; }  // inputs are read, never mapped, here

struct OutputFile::State {
    std::string target;        // the full name of the file that takes the output
    bool replaces = false;     // a file of that name exists
    DWORD existing = 0;        // its attributes
    std::vector<unsigned char> access_rights;  // and its access rights, which the new file keeps
    std::string temporary;     // the temporary file beside the target, while it exists
    HANDLE file = INVALID_HANDLE_VALUE;
    std::size_t written_end = 0;  // the furthest byte write_at() wrote
    bool sealed_ok = true;        // seal() closed the temporary file
};

OutputFile::OutputFile(const std::string& name) : state_(std::make_unique<State>()) {
    State& state = *state_;
    if (name.empty()) fail_with(kCannotCreateOutputMessage);  // no file can take that name
    state.target = full_path_of(follow_links(name));
    state.existing = ::GetFileAttributesA(state.target.c_str());
    state.replaces = state.existing != INVALID_FILE_ATTRIBUTES;
    if (state.replaces) {
        // A folder, a read-only file or one that another program holds without
        // sharing it for writing cannot become the output. Opening it without
        // truncating asks only that; the read-only attribute is looked at on its
        // own, as a privileged user may open such a file for writing all the same.
        if ((state.existing & FILE_ATTRIBUTE_READONLY) != 0) fail_with(kCannotCreateOutputMessage);
        FileHandle probe(::CreateFileA(state.target.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!probe.valid()) fail_with(kCannotCreateOutputMessage);
        state.access_rights = access_rights_of(state.target);
    }
    std::string temporary;
    state.file = create_temporary_file(state.target, temporary);
    if (state.file == INVALID_HANDLE_VALUE) fail_with(kCannotCreateOutputMessage);
    state.temporary = std::move(temporary);
}

OutputFile::~OutputFile() {
    if (state_->file != INVALID_HANDLE_VALUE) ::CloseHandle(state_->file);
    if (!state_->temporary.empty()) ::DeleteFileA(state_->temporary.c_str());
}

bool OutputFile::writes_directly() const { return false; }

void OutputFile::write(const std::uint8_t* data, std::size_t size) {
    if (!write_all(state_->file, data, size)) fail_with(kCannotWriteOutputMessage);
}

void OutputFile::write_at(std::size_t position, const std::uint8_t* data, std::size_t size) {
    State& state = *state_;
    while (size > 0) {
        const DWORD request = static_cast<DWORD>(std::min<std::size_t>(size, kChunk));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(position) >> 32);
        DWORD written = 0;
        if (!::WriteFile(state.file, data, request, &written, &at) || written == 0)
            fail_with(kCannotWriteOutputMessage);
        data += written;
        position += written;
        size -= written;
        state.written_end = std::max(state.written_end, position);
    }
}

void OutputFile::cut_to(std::size_t size) {
    State& state = *state_;
    if (state.written_end <= size) return;
    LARGE_INTEGER length{};
    length.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(state.file, length, nullptr, FILE_BEGIN) || !::SetEndOfFile(state.file))
        fail_with(kCannotWriteOutputMessage);
}

void OutputFile::commit() {
    seal();
    put_in_place();
}

void OutputFile::seal() {
    State& state = *state_;
    if (state.file == INVALID_HANDLE_VALUE) return;
    FileHandle file(state.file);
    state.file = INVALID_HANDLE_VALUE;
    const bool ok = file.close();
    state.sealed_ok = ok;
    if (ok && state.replaces) {
        // Hidden, system and not-indexed stay as they were; the archive bit is set,
        // as on every changed file. A file system without these attributes takes
        // the file all the same.
        const DWORD kept =
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        ::SetFileAttributesA(state.temporary.c_str(), (state.existing & kept) | FILE_ATTRIBUTE_ARCHIVE);
    }
}

void OutputFile::put_in_place() {
    State& state = *state_;
    bool ok = state.sealed_ok;
    // The rename replaces the old file in one step: either it is still there
    // whole, or the complete new file is.
    ok = ok && ::MoveFileExA(state.temporary.c_str(), state.target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) fail_with(kCannotWriteOutputMessage);  // the destructor removes the temporary file
    state.temporary.clear();
    // Given only once the file is in place, so that rights which would keep this
    // program from renaming or removing the temporary file never stand in the way.
    if (!state.access_rights.empty())
        ::SetFileSecurityA(state.target.c_str(), DACL_SECURITY_INFORMATION,
                           state.access_rights.data());
}

}  // namespace kavro
#endif
