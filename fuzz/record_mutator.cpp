// Mutations that know the OMF record frame. Byte-level mutation alone breaks a
// record's 16-bit length almost every time, and then the conversion stops at the
// first record header; these mutations change a record's body and write its length
// to match, and add, drop, move and retype whole records, so that the fuzzer spends
// its time inside the converters. Plain byte mutation still runs now and then, so
// broken frames are fuzzed as well. COFF objects get mutations of their own
// (coff_mutator.h).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "coff_mutator.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                        std::size_t max_size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// The first byte of a case picks the options; the module follows it.
constexpr std::size_t kModuleStart = 1;
constexpr std::size_t kMaxBody = 65535;

// One record of the module: where its type byte lies and how many body bytes (the
// length field's value: contents and checksum) follow its header.
struct RecordSpan {
    std::size_t start = 0;
    std::size_t body = 0;
    std::size_t total() const { return 3 + body; }
};

// Record types the converters and the record loop tell apart.
constexpr std::uint8_t kTypes[] = {
    0x80, 0x88, 0x8A, 0x8B, 0x8C, 0x90, 0x91, 0x94, 0x96, 0x98, 0x99, 0x9A, 0x9C,
    0x9D, 0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xBC, 0xC2,
    0xC3, 0xC4, 0xC5, 0xC6, 0xCA,
};

// Splits the module into its records; returns where the well-formed records end
// (the rest is a tail that is kept as it is).
std::size_t split_records(const std::uint8_t* data, std::size_t size,
                          std::vector<RecordSpan>& records) {
    records.clear();
    std::size_t at = kModuleStart;
    while (size >= at && size - at >= 3) {
        const std::size_t body = data[at + 1] | (std::size_t{data[at + 2]} << 8);
        if (size - at - 3 < body) break;
        records.push_back(RecordSpan{at, body});
        at += 3 + body;
    }
    return std::min(at, size);
}

void append_header(Bytes& out, std::uint8_t type, std::size_t body) {
    out.push_back(type);
    out.push_back(static_cast<std::uint8_t>(body));
    out.push_back(static_cast<std::uint8_t>(body >> 8));
}

void append_record(Bytes& out, const std::uint8_t* data, const RecordSpan& record) {
    out.insert(out.end(), data + record.start, data + record.start + record.total());
}

class Mutation {
public:
    Mutation(std::uint8_t* data, std::size_t size, std::size_t max_size, unsigned seed)
        : data_(data), size_(size), max_size_(max_size), random_(seed) {
        tail_ = split_records(data, size, records_);
    }

    std::size_t run() {
        if (size_ <= kModuleStart || records_.empty() || pick(8) == 0)
            return LLVMFuzzerMutate(data_, size_, max_size_);
        switch (pick(10)) {
            case 0: data_[0] ^= static_cast<std::uint8_t>(1u << pick(8)); return size_;
            case 1: return duplicate_record();
            case 2: return drop_record();
            case 3: return move_record();
            case 4: return retype_record();
            default: return mutate_body();
        }
    }

private:
    std::size_t pick(std::size_t bound) { return bound == 0 ? 0 : random_() % bound; }

    // Writes the option byte, the records in `order` (indices into records_, with
    // `replaced` standing for a rebuilt record), and the tail.
    std::size_t emit(const std::vector<std::size_t>& order, std::size_t replaced,
                     const Bytes& replacement) {
        scratch_.clear();
        scratch_.push_back(data_[0]);
        for (std::size_t i : order) {
            if (i == replaced)
                scratch_.insert(scratch_.end(), replacement.begin(), replacement.end());
            else
                append_record(scratch_, data_, records_[i]);
        }
        scratch_.insert(scratch_.end(), data_ + tail_, data_ + size_);
        if (scratch_.size() > max_size_) return LLVMFuzzerMutate(data_, size_, max_size_);
        std::memcpy(data_, scratch_.data(), scratch_.size());
        return scratch_.size();
    }

    std::vector<std::size_t> identity() const {
        std::vector<std::size_t> order(records_.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        return order;
    }

    std::size_t duplicate_record() {
        std::vector<std::size_t> order = identity();
        const std::size_t copied = pick(records_.size());
        order.insert(order.begin() + static_cast<long>(pick(order.size() + 1)), copied);
        return emit(order, SIZE_MAX, {});
    }

    std::size_t drop_record() {
        std::vector<std::size_t> order = identity();
        order.erase(order.begin() + static_cast<long>(pick(order.size())));
        return emit(order, SIZE_MAX, {});
    }

    std::size_t move_record() {
        std::vector<std::size_t> order = identity();
        const std::size_t from = pick(order.size());
        const std::size_t moved = order[from];
        order.erase(order.begin() + static_cast<long>(from));
        order.insert(order.begin() + static_cast<long>(pick(order.size() + 1)), moved);
        return emit(order, SIZE_MAX, {});
    }

    std::size_t retype_record() {
        const RecordSpan& record = records_[pick(records_.size())];
        data_[record.start] = kTypes[pick(sizeof kTypes)];
        return size_;
    }

    // Mutates one record's contents (its checksum byte stays last) and sets its
    // length to what the contents became.
    std::size_t mutate_body() {
        const std::size_t chosen = pick(records_.size());
        const RecordSpan& record = records_[chosen];
        const std::size_t contents = record.body == 0 ? 0 : record.body - 1;
        const std::size_t room_left = max_size_ > size_ ? max_size_ - size_ : 0;
        const std::size_t capacity =
            std::min({kMaxBody - 1, contents + std::min<std::size_t>(room_left, 256)});
        body_.assign(data_ + record.start + 3, data_ + record.start + 3 + contents);
        body_.resize(std::max<std::size_t>(capacity, 1));
        std::size_t mutated = 0;
        if (contents != 0) {
            mutated = LLVMFuzzerMutate(body_.data(), contents, capacity);
        } else if (capacity != 0) {
            body_[0] = static_cast<std::uint8_t>(random_());  // an empty record gets a byte
            mutated = 1;
        }
        Bytes rebuilt;
        rebuilt.reserve(mutated + 4);
        append_header(rebuilt, data_[record.start], mutated + 1);
        rebuilt.insert(rebuilt.end(), body_.begin(), body_.begin() + static_cast<long>(mutated));
        rebuilt.push_back(record.body == 0 ? 0 : data_[record.start + 2 + record.body]);
        return emit(identity(), chosen, rebuilt);
    }

    std::uint8_t* data_;
    std::size_t size_;
    std::size_t max_size_;
    std::minstd_rand random_;
    std::vector<RecordSpan> records_;
    std::size_t tail_ = 0;
    Bytes scratch_;
    Bytes body_;
};

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t max_size, unsigned int seed) {
    if (kavro::fuzz::is_coff_case(data, size))
        return kavro::fuzz::mutate_coff_case(data, size, max_size, seed);
    return Mutation(data, size, max_size, seed).run();
}

// Splices a run of whole records of the second case into the first at a record
// boundary, so that records of one module meet the definitions of another.
extern "C" std::size_t LLVMFuzzerCustomCrossOver(const std::uint8_t* data1, std::size_t size1,
                                                 const std::uint8_t* data2, std::size_t size2,
                                                 std::uint8_t* out, std::size_t max_out_size,
                                                 unsigned int seed) {
    // COFF objects have no records to splice.
    if (kavro::fuzz::is_coff_case(data1, size1) || kavro::fuzz::is_coff_case(data2, size2)) return 0;
    std::minstd_rand random(seed);
    std::vector<RecordSpan> first;
    std::vector<RecordSpan> second;
    split_records(data1, size1, first);
    split_records(data2, size2, second);
    if (size1 == 0 || first.empty() || second.empty()) return 0;

    const std::size_t cut = random() % (first.size() + 1);
    const std::size_t from = random() % second.size();
    const std::size_t count = 1 + random() % std::min<std::size_t>(second.size() - from, 8);
    Bytes spliced;
    spliced.push_back(data1[0]);
    for (std::size_t i = 0; i < cut; ++i) append_record(spliced, data1, first[i]);
    for (std::size_t i = from; i < from + count; ++i) append_record(spliced, data2, second[i]);
    for (std::size_t i = cut; i < first.size(); ++i) append_record(spliced, data1, first[i]);
    if (spliced.size() > max_out_size) return 0;
    std::memcpy(out, spliced.data(), spliced.size());
    return spliced.size();
}
