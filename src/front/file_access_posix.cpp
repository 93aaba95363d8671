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

namespace {

class PosixTemporaryOutput final : public TemporaryOutput {
public:
    PosixTemporaryOutput(std::string temporary, std::string target, int fd)
        : temporary_(std::move(temporary)), target_(std::move(target)), fd_(fd) {}
    ~PosixTemporaryOutput() override {
        if (committed_) return;
        if (fd_.get() >= 0) ::close(fd_.release());
        ::unlink(temporary_.c_str());
    }

    bool write_at(std::size_t position, const std::uint8_t* data, std::size_t count) override {
        while (count > 0) {
            const ssize_t written = ::pwrite(fd_.get(), data, count, static_cast<off_t>(position));
            if (written < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (written == 0) return false;
            data += written;
            position += static_cast<std::size_t>(written);
            count -= static_cast<std::size_t>(written);
            if (position > end_) end_ = position;
        }
        return true;
    }

    // A file whose permissions could not be set is never committed: it fails as a
    // write would have.
    void set_permissions(bool done) { permissions_set_ = done; }

    bool commit(std::size_t size) override {
        bool ok = permissions_set_;
        ok = ok && (end_ <= size || ::ftruncate(fd_.get(), static_cast<off_t>(size)) == 0);
        ok = ::close(fd_.release()) == 0 && ok;
        ok = ok && ::rename(temporary_.c_str(), target_.c_str()) == 0;
        committed_ = ok;
        return ok;
    }

private:
    std::string temporary_;
    std::string target_;
    FileDescriptor fd_;
    std::size_t end_ = 0;  // the furthest byte written
    bool permissions_set_ = false;
    bool committed_ = false;
};

}  // namespace

std::unique_ptr<TemporaryOutput> create_temporary_output(const std::string& name) {
    if (name.empty()) return nullptr;  // no file can take that name
    std::string target = follow_links(name);
    struct stat existing {};
    const bool replaces = ::stat(target.c_str(), &existing) == 0;
    if (replaces) {
        // Opened without truncating: only whether it could be written is asked.
        FileDescriptor probe(::open(target.c_str(), O_WRONLY));
        if (probe.get() < 0) return nullptr;
    }

    std::string temporary = folder_of(target) + "/.kavro-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return nullptr;
    auto file = std::make_unique<PosixTemporaryOutput>(temporary, std::move(target), fd);
    if (replaces) {
        file->set_permissions(::fchmod(fd, existing.st_mode & 07777) == 0);
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            // Another owner cannot be kept without the right to give files away;
            // the permission bits stay all the same.
        }
    } else {
        file->set_permissions(::fchmod(fd, default_creation_mode()) == 0);
    }
    return file;
}

}  // namespace kavro
#endif
