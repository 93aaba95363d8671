#pragma once
// The files of a run: the input module read whole, and the output written in one
// piece through a temporary file that replaces the output name only when complete,
// so a failed write never leaves a damaged file in place of the input or output.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "omf/record.h"

namespace kavro {

// Frees an input buffer: a heap array, or (mapped_length > 0) a read-only mapping
// of the file.
struct InputRelease {
    std::size_t mapped_length = 0;
    void operator()(std::uint8_t* data) const;
};

struct InputFile {
    std::unique_ptr<std::uint8_t[], InputRelease> data;
    std::size_t size = 0;
};

// Gives back the pages of a mapped input that lie wholly before `position`, from
// `released` on, once enough of them have been passed; `released` moves on. Names
// read again later (LNAMES entries, thread datums) come back from the file. Only
// where the input is mapped (POSIX); nothing to call elsewhere.
#if !defined(_WIN32)
void release_input_behind(const InputImage& image, std::size_t& released, std::size_t position);
#endif

// Nothing when the file cannot be opened or read.
std::optional<InputFile> read_input_file(const std::string& name);

// Raises Failure with the cannot-create or the cannot-write message.
void write_output_file(const std::string& name, const std::uint8_t* data, std::size_t size);

}  // namespace kavro
