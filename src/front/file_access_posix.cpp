#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "front/file_access.h"
#include "front/file_signals_posix.h"
#include "bytes/failure.h"

namespace kavro {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// As many links as the system itself follows in one name.
constexpr int kMaxLinks = 40;

// An output name that is a symbolic link names the file the link points to: that
// file is replaced (or, for a link to nothing, created) and the link stays.
// Nothing when the name cannot be resolved: a loop, a chain longer than the system
// follows, a name too long, a folder in it that cannot be searched.
std::optional<std::string> follow_links(std::string path) {
    for (int links = 0;; ++links) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) return path;
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode)) return path;
        if (links == kMaxLinks) return std::nullopt;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), PATH_MAX);
        if (length <= 0 || length >= PATH_MAX) return std::nullopt;
        std::string next(target.data(), static_cast<std::size_t>(length));
        path = next[0] == '/' ? next : folder_of(path) + "/" + next;
    }
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

mode_t default_creation_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Large modules are mapped rather than read: the copy into a fresh heap buffer,
// and faulting in its pages one by one, would cost more than the conversion.
constexpr std::size_t kMapFrom = 256 * 1024;

std::optional<InputFile> map_input(int fd, std::size_t size) {
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return std::nullopt;
    InputFile file;
    file.data = std::unique_ptr<std::uint8_t[], InputRelease>(static_cast<std::uint8_t*>(mapped),
                                                              InputRelease{size});
    file.size = size;
    watch_mapped_input(file.data.get(), size);
    return file;
}

// Reads until the end of the file, whatever size it reported: a pipe or a device
// reports none. One byte more than `expected` is asked for, so that the read that
// finds the end needs no larger buffer.
std::optional<InputFile> read_to_end(int fd, std::size_t expected) {
    constexpr std::size_t kFirstRead = 64 * 1024;
    std::size_t capacity = expected != 0 ? expected + 1 : kFirstRead;
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity]);
    std::size_t done = 0;
    for (;;) {
        if (done == capacity) {
            std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[capacity * 2]);
            std::memcpy(larger.get(), buffer.get(), done);
            buffer = std::move(larger);
            capacity *= 2;
        }
        const ssize_t got = ::read(fd, buffer.get() + done, capacity - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    InputFile file;
    file.data.reset(buffer.release());
    file.size = done;
    return file;
}

}  // namespace

void release_input_behind(const InputImage& image, std::size_t& released, std::size_t position) {
    // Each MiB the loop passes goes back at once: the input's pages then take no
    // more room at the peak than the last step of them (a 8 MiB code module peaks
    // 2 MiB lower than with steps of 4 MiB), for a call per MiB.
    constexpr std::size_t kReleaseStep = 1024 * 1024;
    if (position - released < kReleaseStep) return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t end = position / page * page;
    if (end <= released) return;
    ::madvise(const_cast<std::uint8_t*>(image.data) + released, end - released, MADV_DONTNEED);
    released = end;
}

void InputRelease::operator()(std::uint8_t* data) const {
    if (mapped_length != 0) {
        stop_watching_mapped_input(data);
        ::munmap(data, mapped_length);
    } else {
        delete[] data;
    }
}

std::optional<InputFile> read_input_file(const std::string& name, InputMapping mapping) {
    FileDescriptor fd(::open(name.c_str(), O_RDONLY | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || S_ISDIR(status.st_mode)) return std::nullopt;
    const bool regular = S_ISREG(status.st_mode);
    const std::size_t size = regular ? static_cast<std::size_t>(status.st_size) : 0;
    if (regular && mapping == InputMapping::WhenLarge && size >= kMapFrom) {
        if (auto mapped = map_input(fd.get(), size)) return mapped;
    }
    return read_to_end(fd.get(), size);
}

bool mapped_input_cut_short() { return watched_input_cut_short(); }

struct OutputFile::State {
    std::string target;        // the file that takes the output: the name, links followed
    bool direct = false;       // an existing device or FIFO, written in place
    int fd = -1;               // the temporary file, or the direct output once opened
    GuardedTemporary* temporary = nullptr;  // a temporary file not yet in place
    bool sealed_ok = true;     // seal() finished the temporary file
    bool replaces = false;     // a regular file of the target's name exists
    struct stat existing {};   // its owner and mode, which the new file keeps
    std::size_t written_end = 0;  // the furthest byte write_at() wrote
};

OutputFile::OutputFile(const std::string& name) : state_(std::make_unique<State>()) {
    State& state = *state_;
    if (name.empty()) fail_with(kCannotCreateOutputMessage);  // no file can take that name
    struct stat existing {};
    // A device or FIFO, also one named through a link the system resolves by itself
    // (/dev/stdout), is never replaced, and not opened before the first write.
    if (::stat(name.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISDIR(existing.st_mode)) {
        state.target = name;
        state.direct = true;
        return;
    }
    std::optional<std::string> target = follow_links(name);
    if (!target) fail_with(kCannotCreateOutputMessage);
    state.target = std::move(*target);
    if (::stat(state.target.c_str(), &existing) == 0) {
        if (!S_ISREG(existing.st_mode)) fail_with(kCannotCreateOutputMessage);
        // Opened without truncating: only whether it could be written is asked.
        FileDescriptor probe(::open(state.target.c_str(), O_WRONLY | O_NOCTTY));
        if (probe.get() < 0) fail_with(kCannotCreateOutputMessage);
        state.replaces = true;
        state.existing = existing;
    } else if (errno != ENOENT) {
        fail_with(kCannotCreateOutputMessage);
    }
    std::string temporary;
    state.fd = create_guarded_temporary(folder_of(state.target) + "/.kavro-XXXXXX", temporary,
                                        state.temporary);
    if (state.fd < 0) fail_with(kCannotCreateOutputMessage);
}

OutputFile::~OutputFile() {
    if (state_->fd >= 0) ::close(state_->fd);
    if (state_->temporary != nullptr) end_guarded_temporary(state_->temporary, nullptr);
}

bool OutputFile::writes_directly() const { return state_->direct; }

void OutputFile::write(const std::uint8_t* data, std::size_t size) {
    State& state = *state_;
    if (state.direct && state.fd < 0) {
        // A FIFO waits here for its reader.
        state.fd = ::open(state.target.c_str(), O_WRONLY | O_NOCTTY);
        if (state.fd < 0) fail_with(kCannotCreateOutputMessage);
    }
    if (!write_all(state.fd, data, size)) fail_with(kCannotWriteOutputMessage);
}

void OutputFile::write_at(std::size_t position, const std::uint8_t* data, std::size_t size) {
    State& state = *state_;
    if (state.direct) fail_with(kCannotWriteOutputMessage);
    while (size > 0) {
        const ssize_t written = ::pwrite(state.fd, data, size, static_cast<off_t>(position));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) fail_with(kCannotWriteOutputMessage);
        data += written;
        position += static_cast<std::size_t>(written);
        size -= static_cast<std::size_t>(written);
        if (position > state.written_end) state.written_end = position;
    }
}

void OutputFile::cut_to(std::size_t size) {
    State& state = *state_;
    if (state.written_end > size && ::ftruncate(state.fd, static_cast<off_t>(size)) != 0)
        fail_with(kCannotWriteOutputMessage);
}

void OutputFile::commit() {
    seal();
    put_in_place();
}

void OutputFile::seal() {
    State& state = *state_;
    if (state.direct) {
        if (state.fd < 0) write(nullptr, 0);  // an empty output still reaches the file
        const int fd = state.fd;
        state.fd = -1;
        if (::close(fd) != 0) fail_with(kCannotWriteOutputMessage);
        return;
    }
    if (state.fd < 0) return;
    mode_t mode = default_creation_mode();
    if (state.replaces) {
        // The owner first: giving a file away clears its set-user-ID and
        // set-group-ID bits, which the mode then puts back.
        if (::fchown(state.fd, state.existing.st_uid, state.existing.st_gid) != 0) {
            // Another owner cannot be kept without the right to give files away;
            // the mode bits stay all the same.
        }
        mode = state.existing.st_mode & 07777;
    }
    bool ok = ::fchmod(state.fd, mode) == 0;
    const int fd = state.fd;
    state.fd = -1;
    state.sealed_ok = ::close(fd) == 0 && ok;
}

void OutputFile::put_in_place() {
    State& state = *state_;
    if (state.direct) return;
    GuardedTemporary* const temporary = state.temporary;
    state.temporary = nullptr;
    if (!end_guarded_temporary(temporary, state.sealed_ok ? state.target.c_str() : nullptr))
        fail_with(kCannotWriteOutputMessage);
}

}  // namespace kavro
#endif
