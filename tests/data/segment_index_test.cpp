/*
 * Checks how a segment index is read when it may stand for a placement entry. Index 0x4000 is
 * still ordinary, while 0x4000 + n is looked up as entry n of the placement table and yields that
 * entry's segment. An entry that cannot be used raises Failure.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "data/segment_index.h"

namespace kavro {
namespace {

TEST(SegmentIndex, PseudoSegmentIndexNamesAPlacementEntry) {
    PlacementTable placements;
    placements.entries[1] = PlacementEntry{3, 0x20, 0};
    const std::vector<std::uint8_t> ordinary{0xC0, 0x00};
    RecordReader at_base(ordinary.data(), 0, ordinary.size());
    const ResolvedIndex base = read_segment_index(at_base, placements);
    // 0xC0 0x00 decodes as ((0xC0 & 0x7F) << 8) + 0 = 0x4000. Placement 0 in the result means that
    // no entry was used.
    EXPECT_EQ(base.value, 0x4000);
    EXPECT_EQ(base.placement, 0);

    const std::vector<std::uint8_t> pseudo{0xC0, 0x01};
    RecordReader as_segment(pseudo.data(), 0, pseudo.size());
    const ResolvedIndex placed = read_segment_index(as_segment, placements);
    EXPECT_EQ(placed.value, 3);
    EXPECT_EQ(placed.placement, 1);
    EXPECT_EQ(placed.width, 2);

    // The same two bytes read as a plain index stay 0x4001, since only read_segment_index consults
    // the table.
    RecordReader as_external(pseudo.data(), 0, pseudo.size());
    EXPECT_EQ(as_external.index().value, 0x4001);
}

TEST(SegmentIndex, UnfilledOrOutOfTablePlacementIsInvalidInput) {
    // The table is left as constructed. The byte pairs decode to 0x4002 and 0x6000, that is,
    // entries 2 and 0x2000.
    PlacementTable placements;
    for (const std::vector<std::uint8_t>& bytes :
         {std::vector<std::uint8_t>{0xC0, 0x02}, std::vector<std::uint8_t>{0xE0, 0x00}}) {
        RecordReader reader(bytes.data(), 0, bytes.size());
        EXPECT_THROW(read_segment_index(reader, placements), Failure);
    }
}

}  // namespace
}  // namespace kavro
