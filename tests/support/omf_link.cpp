/*
 * Turns module records into maps keyed by simulated address, in steps that must run in order.
 * Reading stores publics and data bytes at once but only queues fixups, since a name may be
 * defined by a module read later. Linking turns each queued entry into a target address, and
 * settling adds that target to the addend already in the image. Several checks on the input are
 * test expectations, so a failure lands in the running test.
 */
#include "support/omf_link.h"

#include <gtest/gtest.h>

namespace kavro::test {

namespace {

// Little-endian. Past the end it records a failure and returns 0, so the caller goes on.
std::uint32_t load32(const Bytes& bytes, std::size_t at) {
    EXPECT_LE(at + 4, bytes.size());
    if (at + 4 > bytes.size()) return 0;
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t{bytes[at + 3]} << 24);
}

}  // namespace

void OmfLink::read(const Bytes& module) {
    const std::size_t m = publics_of.size();
    publics_of.emplace_back();
    // External indexes start at 1 and run on through the module's 0x8C records; the empty entry
    // fills slot 0.
    std::vector<std::string> externals{""};
    // Kept across records: a fixup record gives offsets from the start of the latest data record.
    std::uint32_t data_at = 0;
    for (const Rec& r : records_of(module)) {
        const Bytes& c = r.contents;
        std::size_t p = 0;
        const auto index = [&]() -> std::uint16_t {
            const std::uint8_t first = c.at(p++);
            if ((first & 0x80) == 0) return first;
            // A set high bit means two bytes, high one first: 0x81 0x02 gives 0x102.
            return static_cast<std::uint16_t>(((first & 0x7F) << 8) | c.at(p++));
        };
        const auto counted = [&]() {
            const std::uint8_t length = c.at(p++);
            std::string text(c.begin() + static_cast<long>(p), c.begin() + static_cast<long>(p + length));
            p += length;
            return text;
        };
        if (r.type == 0x8C) {
            while (p < c.size()) {
                externals.push_back(counted());
                index();
            }
        } else if (r.type == 0x91) {
            index();
            const std::uint16_t segment = index();
            ASSERT_NE(segment, 0) << "a public with an absolute base";
            while (p < c.size()) {
                const std::string name = counted();
                EXPECT_TRUE(publics.emplace(name, segment_base(m, segment) + load32(c, p)).second)
                    << name << " is public in two modules";
                publics_of[m].insert(name);
                p += 4;
                index();
            }
        } else if (r.type == 0xA1) {
            const std::uint16_t segment = index();
            data_at = segment_base(m, segment) + load32(c, p);
            p += 4;
            for (std::size_t k = p; k < c.size(); ++k)
                image[data_at + static_cast<std::uint32_t>(k - p)] = c[k];
        } else if (r.type == 0x9D) {
            while (p < c.size()) {
                const std::uint8_t locat = c.at(p++);
                // Ten bits: locat 0xE5 followed by 0x10 gives 0x110.
                const std::uint32_t offset = ((locat & 3u) << 8) | c.at(p++);
                const std::uint8_t fix_data = c.at(p++);
                ASSERT_EQ(locat & 0x3C, 0x24) << "Offset32";
                ASSERT_EQ(fix_data & 0x8C, 0x04) << "no threads, no displacement";
                // The value is not used, but its bytes must be consumed or the datum would be read
                // from the wrong place.
                if (((fix_data >> 4) & 7) < 4) index();  // the frame
                const std::uint16_t datum = index();
                ASSERT_TRUE((fix_data & 3) == 0 || (fix_data & 3) == 2) << "a segment or an external";
                const bool to_external = (fix_data & 3) == 2;
                pending_.push_back({data_at + offset, (locat & 0x40) == 0,
                                    to_external ? externals.at(datum) : std::string(),
                                    to_external ? 0 : segment_base(m, datum)});
            }
        }
    }
}

void OmfLink::link(const std::function<std::uint32_t(const std::string&)>& unresolved) {
    for (const PendingFixup& f : pending_) {
        std::uint32_t target = f.segment;
        if (!f.external.empty()) {
            const auto defined = publics.find(f.external);
            target = defined != publics.end() ? defined->second : unresolved(f.external);
        }
        EXPECT_TRUE(fixups.emplace(f.at, Fixup{f.self_relative, target}).second) << "two fixups at " << f.at;
    }
}

void OmfLink::settle() {
    // All values are computed before any is written, so each addend comes from the data as read; a
    // second call would take the written values as addends. A self-relative field counts from its
    // own end: at 0x1100010, with target 0x2100000 and addend 0, it gets 0x2100000 - 0x1100014 =
    // 0xFFFFEC.
    std::map<std::uint32_t, std::uint32_t> values;
    for (const auto& [at, fixup] : fixups)
        values[at] = fixup.self_relative ? fixup.target + u32_at(at) - (at + 4) : fixup.target + u32_at(at);
    for (const auto& [at, value] : values)
        for (std::uint32_t k = 0; k < 4; ++k) image[at + k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Bytes the image lacks count as 0.
std::uint32_t OmfLink::u32_at(std::uint32_t address) const {
    std::uint32_t value = 0;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const auto byte = image.find(address + k);
        value |= std::uint32_t{byte == image.end() ? std::uint8_t{0} : byte->second} << (8 * k);
    }
    return value;
}

std::uint8_t OmfLink::byte_at(std::uint32_t address) const {
    const auto byte = image.find(address);
    return byte == image.end() ? 0 : byte->second;
}

}  // namespace kavro::test
