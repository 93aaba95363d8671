#pragma once
// The output names of a module's publics and externals, each with the first entry
// that had it, so that two symbols that name rewriting turned into one name are
// told as soon as the second is written: the Delphi linker would report them as
// duplicates, or bind a call to the wrong routine without a word. One hash lookup
// per name.
//
// Names are not copied: an output name is kept as its position in the output
// stream, where the record that holds it stays as written, and an input name as
// its offset in the input image, which lives for the whole run. The pages a run
// touches are much of its time, so a name costs 9 bytes and a slot 4: most names
// have one kind of entry, and only those with more keep a record of all three.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "conversion/text_sink.h"
#include "omf/counted_name.h"
#include "omf/output_stream.h"

namespace kavro {

class NameRegistry {
public:
    // `input` is the input image, which every input name lies in; its size sizes
    // the table for the names such a module may have.
    NameRegistry(const std::uint8_t* input, std::size_t input_size);

    // `name` is the input name; the output name is the counted name at
    // `output_position` in `out`, which lies wholly before its cursor.
    void add_public(CountedName name, const OutputStream& out, std::size_t output_position,
                    TextSink& messages);
    // `import_removed`: the undecorator took the prefix __imp_ off. Such externals
    // are compared only with each other, the rest only with each other and with
    // the publics: __imp__f@4 and _f@4 both becoming f is the ordinary import.
    void add_external(CountedName name, const OutputStream& out, std::size_t output_position,
                      bool import_removed, TextSink& messages);

private:
    // One output name: its position in the output, and the input offset plus 1 of
    // its first entry, of the kind its kind byte gives; or, for a name with
    // entries of more than one kind, the index of its record of all three.
    struct Entry {
        std::uint32_t output;
        std::uint32_t first;
    };
    enum Kind : std::uint8_t { kPublic, kExternal, kImport, kSeveral };
    // The input offset plus 1 of the first entry of each kind (0: none yet).
    struct Firsts {
        std::uint32_t of[3];
    };
    // A slot is 0 when empty, else the top 8 bits of the name's hash over the
    // entry index plus 1, so that the slots of other names are passed without
    // reading their names.
    static constexpr std::uint32_t kIndexBits = 24;
    static constexpr std::uint32_t kEntriesPerBlock = 4096;
    struct Free {
        void operator()(void* block) const { std::free(block); }
    };

    struct Block {
        Entry entries[kEntriesPerBlock];
        Kind kinds[kEntriesPerBlock];
    };

    Entry& entry(std::uint32_t index) {
        return blocks_[index / kEntriesPerBlock]->entries[index % kEntriesPerBlock];
    }
    Kind& kind(std::uint32_t index) {
        return blocks_[index / kEntriesPerBlock]->kinds[index % kEntriesPerBlock];
    }
    // The rest of add for a name whose probe met a slot of the same tag, or
    // found no room: the names are compared, and the table grows.
    void add_slowly(CountedName name, const OutputStream& out, std::size_t output_position,
                    Kind kind, TextSink& messages, std::uint32_t hash, std::uint32_t slot);
    // A name seen before, at entry `index`: compared with its first entries.
    void add_known(CountedName name, const std::uint8_t* output, std::uint32_t index, Kind kind,
                   TextSink& messages);
    void insert(CountedName name, std::size_t output_position, Kind kind, std::uint32_t tag,
                std::uint32_t slot);
    // The first entries of every kind of a name that had one before.
    Firsts& firsts_of(std::uint32_t index);
    void add(CountedName name, const OutputStream& out, std::size_t output_position, Kind kind,
             TextSink& messages);
    std::uint32_t make_room(std::uint32_t hash, std::uint32_t slot, const OutputStream& out);
    void make_slots(std::uint32_t count);
    const std::uint8_t* input_name(std::uint32_t offset) const { return input_ + offset - 1; }
    std::uint32_t input_offset(CountedName name) const {
        return static_cast<std::uint32_t>(name.at - input_) + 1;
    }

    const std::uint8_t* input_;
    std::size_t input_size_;
    std::unique_ptr<std::uint32_t[], Free> slots_;  // zeroed by calloc; a power of two of them
    std::uint32_t slot_mask_ = 0;
    std::uint32_t entry_count_ = 0;
    std::uint32_t room_until_ = 0;  // the entry count at which make_room runs again
    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<Firsts> several_;  // for names with entries of more than one kind
};

}  // namespace kavro
