#include "omf/output_stream.h"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "omf/failure.h"

namespace kavro {

#if defined(__linux__)
namespace {

constexpr std::size_t kHugePage = 2 * 1024 * 1024;

std::size_t huge_page_rounded(std::size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace
#endif

// Left uninitialised on purpose: every byte written out is written first. A large
// buffer gets a mapping of its own on huge pages where the system has them, so
// that filling it takes one page fault per 2 MiB instead of one per 4 KiB, and so
// that it grows in place (mremap) instead of being copied with both copies resident.
OutputStream::Buffer OutputStream::allocate(std::size_t capacity) {
#if defined(__linux__)
    if (capacity >= kHugePage) {
        const std::size_t rounded = huge_page_rounded(capacity);
        void* memory =
            ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) {
            ::madvise(memory, rounded, MADV_HUGEPAGE);
            return Buffer(static_cast<std::uint8_t*>(memory), BufferRelease{rounded});
        }
    }
#endif
    void* memory = std::malloc(capacity == 0 ? 1 : capacity);
    if (memory == nullptr) throw std::bad_alloc();
    return Buffer(static_cast<std::uint8_t*>(memory), BufferRelease{0});
}

OutputStream::OutputStream(std::size_t initial_capacity)
    : buffer_(allocate(initial_capacity)), capacity_(initial_capacity) {}

void OutputStream::BufferRelease::operator()(std::uint8_t* buffer) const {
#if defined(__linux__)
    if (mapped_length != 0) {
        ::munmap(buffer, mapped_length);
        return;
    }
#endif
    std::free(buffer);
}

void OutputStream::grow(std::size_t needed) {
    std::size_t capacity = capacity_ < kOutputHeadroom ? kOutputHeadroom : capacity_;
    while (capacity - cursor_ < needed) {
        if (capacity > SIZE_MAX / 2) fail_invalid_input();
        capacity *= 2;
    }
#if defined(__linux__)
    if (const std::size_t mapped = buffer_.get_deleter().mapped_length) {
        const std::size_t rounded = huge_page_rounded(capacity);
        void* moved = ::mremap(buffer_.get(), mapped, rounded, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) throw std::bad_alloc();
        buffer_.release();
        buffer_.reset(static_cast<std::uint8_t*>(moved));
        buffer_.get_deleter().mapped_length = rounded;
        ::madvise(moved, rounded, MADV_HUGEPAGE);
        capacity_ = capacity;
        return;
    }
#endif
    Buffer bigger = allocate(capacity);
    if (cursor_ != 0) std::memcpy(bigger.get(), buffer_.get(), cursor_);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
}

void OutputStream::set_cursor(std::size_t position) {
    if (position > cursor_) fail_invalid_input();
    cursor_ = position;
}

void OutputStream::name(CountedName name) { bytes(name.at, name.size_with_length_byte()); }

void OutputStream::copy_record(const InputImage& image, const Record& record) {
    const std::size_t start = cursor_;
    bytes(image.data + record.start, record.total_size());
    buffer_[start] = record.type;  // a local record goes out as its public type
}

std::size_t OutputStream::begin_record(std::uint8_t type) {
    ensure(3);
    buffer_[cursor_++] = type;
    const std::size_t length_field = cursor_;
    cursor_ += 2;
    return length_field;
}

void OutputStream::close_record(std::size_t length_field) {
    check_written(length_field, 2);
    const std::size_t length = cursor_ - length_field - 1;
    if (length > kMaxRecordLength) fail_invalid_input();
    store_u16(buffer_.get() + length_field, static_cast<std::uint16_t>(length));
    u8(0);
}

}  // namespace kavro
