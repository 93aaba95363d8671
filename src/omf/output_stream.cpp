#include "omf/output_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "bytes/failure.h"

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

OutputStream::OutputStream(OutputStream&& other) noexcept
    : buffer_(std::move(other.buffer_)),
      capacity_(other.capacity_),
      cursor_(other.cursor_),
      drain_(std::exchange(other.drain_, nullptr)),
      handed_over_(other.handed_over_),
      hand_over_due_(std::exchange(other.hand_over_due_, SIZE_MAX)),
      changed_pages_(std::move(other.changed_pages_)) {}

// The drain may still be writing from the buffer: it is done before the buffer goes.
OutputStream::~OutputStream() {
    if (drain_ != nullptr) drain_->settle();
}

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
    // The buffer may move: the drain must be done with the stretches it has taken.
    if (drain_ != nullptr) drain_->settle();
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

void OutputStream::release_spare() {
    if (buffer_.get_deleter().mapped_length != 0 || capacity_ == cursor_) return;
    if (drain_ != nullptr) drain_->settle();
    void* smaller = std::realloc(buffer_.get(), cursor_ == 0 ? 1 : cursor_);
    if (smaller == nullptr) return;  // the larger block stays as it was
    buffer_.release();
    buffer_.reset(static_cast<std::uint8_t*>(smaller));
    capacity_ = cursor_;
}

void OutputStream::set_cursor(std::size_t position) {
    if (position > cursor_) fail_invalid_input();
    cursor_ = position;
    // What is written from here on is handed over anew.
    if (position < handed_over_) handed_over_ = position;
}

void OutputStream::name(CountedName name) { bytes(name.at, name.size_with_length_byte()); }

void OutputStream::name(std::string_view text) {
    if (text.size() > 255) fail_invalid_input();
    u8(static_cast<std::uint8_t>(text.size()));
    bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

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
    check_patch(length_field, 2);
    const std::size_t length = cursor_ - length_field - 1;
    if (length > kMaxRecordLength) fail_invalid_input();
    store_u16(buffer_.get() + length_field, static_cast<std::uint16_t>(length));
    u8(0);
}

namespace {

// Pieces of 1 MiB keep the drain busy from early on and leave little for the end;
// what lies within 256 KiB of the cursor (the last data record and the one before
// it, which a FIXUPP record patches) waits for the next piece.
constexpr std::size_t kHandOverPiece = std::size_t{1} << 20;
constexpr std::size_t kKeptBack = std::size_t{256} << 10;
constexpr std::size_t kChangedPageSize = 4096;
constexpr std::size_t kPagesPerWord = 64;

}  // namespace

void OutputStream::drain_into(OutputDrain& drain) {
    drain_ = &drain;
    hand_over_due_ = kHandOverPiece + kKeptBack;
}

void OutputStream::note_changed_pages(std::size_t position, std::size_t count) {
    const std::size_t last = count == 0 ? position : position + count - 1;
    const std::size_t words = last / kChangedPageSize / kPagesPerWord + 1;
    if (changed_pages_.size() < words) changed_pages_.resize(words);
    for (std::size_t page = position / kChangedPageSize; page <= last / kChangedPageSize; ++page)
        changed_pages_[page / kPagesPerWord] |= std::uint64_t{1} << (page % kPagesPerWord);
}

void OutputStream::hand_over_piece() {
    const std::size_t end = cursor_ - kKeptBack;
    drain_->take(handed_over_, buffer_.get() + handed_over_, end - handed_over_);
    handed_over_ = end;
}

bool OutputStream::page_changed(std::size_t page) const {
    const std::size_t word = page / kPagesPerWord;
    return word < changed_pages_.size() && (changed_pages_[word] >> (page % kPagesPerWord) & 1) != 0;
}

void OutputStream::hand_over_rest() {
    if (drain_ == nullptr) return;
    // Runs of changed pages, each cut off at the handed-over end: from there on
    // everything goes over below.
    const std::size_t pages = (handed_over_ + kChangedPageSize - 1) / kChangedPageSize;
    for (std::size_t page = 0; page < pages; ++page) {
        if (!page_changed(page)) continue;
        std::size_t after = page + 1;
        while (after < pages && page_changed(after)) ++after;
        const std::size_t start = page * kChangedPageSize;
        const std::size_t end = std::min(after * kChangedPageSize, handed_over_);
        drain_->take(start, buffer_.get() + start, end - start);
        page = after;
    }
    changed_pages_.clear();
    drain_->take(handed_over_, buffer_.get() + handed_over_, cursor_ - handed_over_);
    handed_over_ = cursor_;
}

}  // namespace kavro
