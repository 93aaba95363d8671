#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "front/file_access.h"
#include "omf/failure.h"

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
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// An output name that is a symbolic link names the file the link points to: that
// file is replaced and the link stays.
std::string follow_links(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(path.c_str(), target.data(), PATH_MAX);
        if (length < 0) return path;
        std::string next(target.data(), static_cast<std::size_t>(length));
        path = (!next.empty() && next[0] == '/') ? next : folder_of(path) + "/" + next;
    }
    return path;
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
    return file;
}

}  // namespace

void release_input_behind(const InputImage& image, std::size_t& released, std::size_t position) {
    constexpr std::size_t kReleaseStep = 4 * 1024 * 1024;
    if (position - released < kReleaseStep) return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t end = position / page * page;
    if (end <= released) return;
    ::madvise(const_cast<std::uint8_t*>(image.data) + released, end - released, MADV_DONTNEED);
    released = end;
}

void InputRelease::operator()(std::uint8_t* data) const {
    if (mapped_length != 0)
        ::munmap(data, mapped_length);
    else
        delete[] data;
}

std::optional<InputFile> read_input_file(const std::string& name) {
    FileDescriptor fd(::open(name.c_str(), O_RDONLY));
    if (fd.get() < 0) return std::nullopt;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || S_ISDIR(status.st_mode)) return std::nullopt;
    if (S_ISREG(status.st_mode) && static_cast<std::size_t>(status.st_size) >= kMapFrom) {
        if (auto mapped = map_input(fd.get(), static_cast<std::size_t>(status.st_size)))
            return mapped;
    }
    InputFile file;
    file.size = static_cast<std::size_t>(status.st_size);
    file.data.reset(new std::uint8_t[file.size == 0 ? 1 : file.size]);
    std::size_t done = 0;
    while (done < file.size) {
        const ssize_t got = ::read(fd.get(), file.data.get() + done, file.size - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;  // the file shrank while it was read
        done += static_cast<std::size_t>(got);
    }
    file.size = done;
    return file;
}

void write_output_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    if (name.empty()) fail_with(kCannotCreateOutputMessage);  // no file can take that name
    const std::string target = follow_links(name);
    struct stat existing {};
    const bool replaces = ::stat(target.c_str(), &existing) == 0;
    if (replaces) {
        // Opened without truncating: only whether it could be written is asked.
        FileDescriptor probe(::open(target.c_str(), O_WRONLY));
        if (probe.get() < 0) fail_with(kCannotCreateOutputMessage);
    }

    std::string temporary = folder_of(target) + "/.kavro-XXXXXX";
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (fd.get() < 0) fail_with(kCannotCreateOutputMessage);

    bool ok = true;
    if (replaces) {
        ok = ::fchmod(fd.get(), existing.st_mode & 07777) == 0;
        if (ok && ::fchown(fd.get(), existing.st_uid, existing.st_gid) != 0) {
            // Another owner cannot be kept without the right to give files away;
            // the permission bits stay all the same.
        }
    } else {
        ok = ::fchmod(fd.get(), default_creation_mode()) == 0;
    }
    ok = ok && write_all(fd.get(), data, size);
    ok = ::close(fd.release()) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        fail_with(kCannotWriteOutputMessage);
    }
}

}  // namespace kavro
#endif
