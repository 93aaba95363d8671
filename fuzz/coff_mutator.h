#pragma once
// Mutations that know the layout of a COFF object: fields of the header, of the
// section headers, of relocations and of symbols set to values that matter to the
// translation (counts off by one, offsets past the end, flags, selections,
// relocation types, section numbers), and section bytes mutated in place, so that
// the fuzzer reaches the translation's checks instead of stopping at the header.
// Debug sections are picked out too, mutated or cut short, for the readers of the
// debug information the unit is written from.
#include <cstddef>
#include <cstdint>

namespace kavro::fuzz {

// Whether the module of a fuzz case (after its option byte) is a COFF object.
bool is_coff_case(const std::uint8_t* data, std::size_t size);

std::size_t mutate_coff_case(std::uint8_t* data, std::size_t size, std::size_t max_size,
                             unsigned seed);

}  // namespace kavro::fuzz
