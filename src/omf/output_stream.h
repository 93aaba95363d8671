#pragma once
// The one output buffer of a run. Converters append at the cursor; the only other
// writes are filling in the length of a record being built, patching bytes of a
// record written earlier, and setting the cursor back to a remembered position.
// Positions are offsets from the start, so they survive the buffer growing.
//
// While the conversion runs, the bytes well behind the cursor may be handed over
// to a drain (the output file, written by a thread of its own). The buffer keeps
// them all the same: later records still read and patch them, and a patched page
// is handed over once more at the end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <memory>
#include <vector>

#include "omf/counted_name.h"
#include "bytes/failure.h"
#include "omf/index_field.h"
#include "omf/record.h"

namespace kavro {

inline constexpr std::size_t kOutputHeadroom = 65536;
inline constexpr std::size_t kMaxRecordLength = 65535;

// Takes stretches of an output stream while the conversion goes on. A stretch's
// bytes stay where they are until settle() returns, and may still change until
// then: the stream hands over again whatever changed after it was handed over.
class OutputDrain {
public:
    // `count` bytes at `data`, which are the stream's bytes from `position` on.
    virtual void take(std::size_t position, const std::uint8_t* data, std::size_t count) = 0;
    // Returns once every stretch taken has been dealt with.
    virtual void settle() noexcept = 0;

protected:
    ~OutputDrain() = default;
};

// Fields appended through one reservation of N bytes at the output cursor, for the
// hot paths that write many small fields at once (a leaf of iterated data, a FIXUP
// subrecord): the room is made once, and each field is checked only against N.
template <std::size_t N>
class FieldWriter {
public:
    explicit FieldWriter(std::uint8_t* at) : at_(at) {}

    void u8(std::uint8_t value) { store(1)[0] = value; }
    void u16(std::uint16_t value) { store_u16(store(2), value); }
    void u32(std::uint32_t value) { store_u32(store(4), value); }
    // An index field takes 1 or 2 bytes; the room of 2 is checked either way.
    void index(std::uint16_t value) {
        const std::uint8_t width = store_index(store(2), value);
        used_ -= 2u - width;
    }
    void bytes(const std::uint8_t* source, std::size_t count) {
        if (count != 0) std::memcpy(store(count), source, count);
    }
    std::size_t written() const { return used_; }

private:
    std::uint8_t* store(std::size_t count) {
        if (N - used_ < count) fail_invalid_input();
        std::uint8_t* p = at_ + used_;
        used_ += count;
        return p;
    }

    std::uint8_t* at_;
    std::size_t used_ = 0;
};

class OutputStream {
public:
    explicit OutputStream(std::size_t initial_capacity);
    OutputStream(OutputStream&& other) noexcept;
    OutputStream& operator=(OutputStream&&) = delete;
    ~OutputStream();

    std::size_t cursor() const { return cursor_; }
    // Gives up everything written after `position`.
    void set_cursor(std::size_t position);

    const std::uint8_t* data() const { return buffer_.get(); }

    void u8(std::uint8_t value);
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    // Writes an index field: 1 byte when the value is at most 127, else 2 bytes.
    // Returns the number of bytes written.
    std::uint8_t index(std::uint16_t value);
    void name(CountedName name);
    // Writes `text` as a counted name; a text past 255 bytes is more than a
    // counted name holds, and the invalid-input failure.
    void name(std::string_view text);
    void bytes(const std::uint8_t* source, std::size_t count);
    // Room for at most N bytes of fields at the cursor; commit() moves the cursor
    // past what the writer wrote.
    template <std::size_t N>
    FieldWriter<N> reserve() {
        ensure(N);
        return FieldWriter<N>(buffer_.get() + cursor_);
    }
    template <std::size_t N>
    void commit(const FieldWriter<N>& fields) {
        cursor_ += fields.written();
    }
    void copy_record(const InputImage& image, const Record& record);

    // Appends the type byte and room for the length; returns the length field's position.
    std::size_t begin_record(std::uint8_t type);
    // Sets the length field to the bytes written after it plus the checksum, then
    // appends the checksum byte 0. A record over 65,535 bytes is invalid input.
    void close_record(std::size_t length_field);

    // Room for `count` bytes at the cursor, for code that writes through a raw
    // pointer (a plug-in undecorator); commit what was written with advance().
    std::uint8_t* room(std::size_t count);
    void advance(std::size_t count);

    // Patching bytes already written; every access is checked against the cursor.
    std::uint8_t byte_at(std::size_t position) const;
    void set_byte(std::size_t position, std::uint8_t value);
    std::uint16_t u16_at(std::size_t position) const;
    void set_u16(std::size_t position, std::uint16_t value);
    std::uint32_t u32_at(std::size_t position) const;
    void set_u32(std::size_t position, std::uint32_t value);
    std::uint8_t* written(std::size_t position, std::size_t count);
    // Bytes of an index field written at `position`: 1 or 2, by its first byte.
    std::uint8_t index_width_at(std::size_t position) const {
        return index_width_of(byte_at(position));
    }

    // Streaming. The record loop calls hand_over_finished() after each record: it
    // hands the drain, in pieces of about 1 MiB, what lies so far behind the cursor
    // that later records seldom change it. hand_over_rest() hands over all that the
    // drain has not got yet: the pages handed over before and changed since, and
    // everything from the last piece to the cursor.
    void drain_into(OutputDrain& drain);
    void hand_over_finished() {
        if (cursor_ - handed_over_ >= hand_over_due_) hand_over_piece();
    }
    void hand_over_rest();
    // Gives back the room past the cursor of a finished output that is kept (a
    // module of a set, until its unit is written); the buffer may move.
    void release_spare();

private:
    void ensure(std::size_t count);
    void grow(std::size_t needed);
    void check_written(std::size_t position, std::size_t count) const;
    // check_written for a patch, which also notes a change to handed-over bytes.
    void check_patch(std::size_t position, std::size_t count);
    void note_changed_pages(std::size_t position, std::size_t count);
    bool page_changed(std::size_t page) const;
    void hand_over_piece();

    struct BufferRelease {
        std::size_t mapped_length = 0;  // 0: a heap block; else the size of its own mapping
        void operator()(std::uint8_t* buffer) const;
    };
    using Buffer = std::unique_ptr<std::uint8_t[], BufferRelease>;

    static Buffer allocate(std::size_t capacity);

    Buffer buffer_;
    std::size_t capacity_ = 0;
    std::size_t cursor_ = 0;

    OutputDrain* drain_ = nullptr;
    std::size_t handed_over_ = 0;  // the bytes before it have gone to the drain
    // hand_over_finished() hands over once the cursor is this far past handed_over_.
    std::size_t hand_over_due_ = SIZE_MAX;
    // One bit per page of the handed-over bytes: changed since it was handed over.
    std::vector<std::uint64_t> changed_pages_;
};

inline void OutputStream::ensure(std::size_t count) {
    if (capacity_ - cursor_ < count) grow(count);
}

// The appends are inline: converters call them for every field they write.
inline void OutputStream::u8(std::uint8_t value) {
    ensure(1);
    buffer_[cursor_++] = value;
}

inline void OutputStream::u16(std::uint16_t value) {
    ensure(2);
    store_u16(buffer_.get() + cursor_, value);
    cursor_ += 2;
}

inline void OutputStream::u32(std::uint32_t value) {
    ensure(4);
    store_u32(buffer_.get() + cursor_, value);
    cursor_ += 4;
}

inline std::uint8_t OutputStream::index(std::uint16_t value) {
    ensure(2);
    const std::uint8_t width = store_index(buffer_.get() + cursor_, value);
    cursor_ += width;
    return width;
}

inline std::uint8_t* OutputStream::room(std::size_t count) {
    ensure(count);
    return buffer_.get() + cursor_;
}

inline void OutputStream::advance(std::size_t count) {
    if (capacity_ - cursor_ < count) fail_invalid_input();
    cursor_ += count;
}

inline void OutputStream::bytes(const std::uint8_t* source, std::size_t count) {
    if (count == 0) return;
    ensure(count);
    std::memcpy(buffer_.get() + cursor_, source, count);
    cursor_ += count;
}

// Patching is inline too: fixups patch data bytes in place for every subrecord.
inline void OutputStream::check_written(std::size_t position, std::size_t count) const {
    if (position > cursor_ || cursor_ - position < count) fail_invalid_input();
}

inline void OutputStream::check_patch(std::size_t position, std::size_t count) {
    check_written(position, count);
    if (position < handed_over_) note_changed_pages(position, count);
}

inline std::uint8_t OutputStream::byte_at(std::size_t position) const {
    check_written(position, 1);
    return buffer_[position];
}

inline void OutputStream::set_byte(std::size_t position, std::uint8_t value) {
    check_patch(position, 1);
    buffer_[position] = value;
}

inline std::uint16_t OutputStream::u16_at(std::size_t position) const {
    check_written(position, 2);
    return load_u16(buffer_.get() + position);
}

inline void OutputStream::set_u16(std::size_t position, std::uint16_t value) {
    check_patch(position, 2);
    store_u16(buffer_.get() + position, value);
}

inline std::uint32_t OutputStream::u32_at(std::size_t position) const {
    check_written(position, 4);
    return load_u32(buffer_.get() + position);
}

inline void OutputStream::set_u32(std::size_t position, std::uint32_t value) {
    check_patch(position, 4);
    store_u32(buffer_.get() + position, value);
}

inline std::uint8_t* OutputStream::written(std::size_t position, std::size_t count) {
    check_patch(position, count);
    return buffer_.get() + position;
}

}  // namespace kavro
