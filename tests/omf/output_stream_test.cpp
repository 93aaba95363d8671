#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "bytes/failure.h"
#include "omf/output_stream.h"

namespace kavro {
namespace {

TEST(OutputStream, CloseRecordCountsContentsAndChecksum) {
    OutputStream out(8);
    const std::size_t length_field = out.begin_record(0x96);
    out.u8(1);
    out.u16(0x0302);
    out.close_record(length_field);
    EXPECT_EQ(std::vector<std::uint8_t>(out.data(), out.data() + out.cursor()),
              (std::vector<std::uint8_t>{0x96, 0x04, 0x00, 0x01, 0x02, 0x03, 0x00}));
}

TEST(OutputStream, GrowsPastItsInitialRoomAndKeepsPositions) {
    OutputStream out(4);
    const std::size_t length_field = out.begin_record(0xA1);
    for (int i = 0; i < 70000 / 4; ++i) out.u32(static_cast<std::uint32_t>(i));
    EXPECT_THROW(out.close_record(length_field), Failure);  // over 65,535 bytes
    out.set_cursor(length_field + 2);
    out.u32(7);
    out.close_record(length_field);
    EXPECT_EQ(out.u16_at(length_field), 5);
    EXPECT_EQ(out.u32_at(3), 7u);
}

TEST(OutputStream, PatchingIsCheckedAgainstWhatWasWritten) {
    OutputStream out(64);
    out.u16(0xBEEF);
    EXPECT_THROW(out.u32_at(0), Failure);
    EXPECT_THROW(out.set_byte(2, 0), Failure);
    EXPECT_THROW(out.set_cursor(3), Failure);
    out.set_u16(0, 0x1234);
    EXPECT_EQ(out.byte_at(1), 0x12);
}

}  // namespace
}  // namespace kavro

namespace kavro {
namespace {

// A large stream has a mapping of its own that grows in place; what was written
// stays, at the same positions.
TEST(OutputStream, LargeStreamGrowsAndKeepsItsBytes) {
    const std::size_t initial = 3 * 1024 * 1024;
    OutputStream out(initial);
    for (std::size_t i = 0; i < initial / 4 + 1000; ++i) out.u32(static_cast<std::uint32_t>(i));
    EXPECT_EQ(out.u32_at(0), 0u);
    EXPECT_EQ(out.u32_at(4 * (initial / 4 + 999)), initial / 4 + 999);
    out.set_u32(8, 0xDEADBEEF);
    EXPECT_EQ(out.data()[8], 0xEF);
}

}  // namespace
}  // namespace kavro

namespace kavro {
namespace {

// A drain that builds the file from what it takes, either at once (a writer that
// keeps up) or only when settled (one that lags behind, so that it sees the bytes
// as they are by then); it checks that the stream never moves or changes bytes
// it was not told about.
class FileDrain final : public OutputDrain {
public:
    explicit FileDrain(bool lags) : lags_(lags) {}

    void take(std::size_t position, const std::uint8_t* data, std::size_t count) override {
        pending_.push_back({position, data, count});
        if (!lags_) settle();
    }
    void settle() noexcept override {
        for (const Piece& piece : pending_) {
            if (file_.size() < piece.position + piece.count)
                file_.resize(piece.position + piece.count);
            std::copy_n(piece.data, piece.count, file_.begin() + static_cast<long>(piece.position));
        }
        pending_.clear();
        ++settled_;
    }
    // The file as committed: cut back to the stream's size.
    std::vector<std::uint8_t> file(std::size_t size) const {
        std::vector<std::uint8_t> file = file_;
        file.resize(size);
        return file;
    }
    int settled() const { return settled_; }

private:
    struct Piece {
        std::size_t position;
        const std::uint8_t* data;
        std::size_t count;
    };
    bool lags_;
    std::vector<Piece> pending_;
    std::vector<std::uint8_t> file_;
    int settled_ = 0;
};

// Whatever the converters do to bytes already handed over (patch them, write over
// them after setting the cursor back, grow the buffer), the file made of the
// pieces is the stream's bytes once the rest is handed over.
TEST(OutputStream, DrainedPiecesAddUpToTheStream) {
    for (const bool lags : {false, true}) {
        SCOPED_TRACE(lags ? "drain lags behind" : "drain keeps up");
        FileDrain drain(lags);
        OutputStream out(2 * 1024 * 1024);
        out.drain_into(drain);
        const auto fill = [&out](std::size_t count, std::uint8_t first) {
            for (std::size_t i = 0; i < count; ++i) {
                out.u8(static_cast<std::uint8_t>(first + i));
                out.hand_over_finished();
            }
        };
        constexpr std::size_t kMiB = 1024 * 1024;
        fill(3 * kMiB, 0);  // past the first pieces, and the buffer grows
        EXPECT_GE(drain.settled(), lags ? 1 : 2);  // the growth waited for the drain
        out.set_u32(0, 0x11223344);                // a segment length at the start
        out.set_byte(kMiB + 5, 0xAA);              // data written in place
        std::uint8_t* patched = out.written(kMiB + 4094, 4);  // across two pages
        patched[0] = 0xBB;
        patched[3] = 0xCC;
        out.set_cursor(kMiB + kMiB / 2);  // back into a piece handed over
        fill(kMiB + kMiB / 2, 0x55);
        // Back once more, and the stream ends before bytes handed over a second time.
        out.set_cursor(2 * kMiB + 100);
        const std::size_t length_field = out.begin_record(0xA1);
        fill(100, 0x66);
        out.close_record(length_field);
        out.hand_over_rest();
        drain.settle();
        EXPECT_EQ(drain.file(out.cursor()),
                  std::vector<std::uint8_t>(out.data(), out.data() + out.cursor()));
    }
}

}  // namespace
}  // namespace kavro
