#pragma once
// The files of a run: the input module read whole, and the output written in one
// piece through a temporary file that replaces the output name only when complete,
// so a failed write never leaves a damaged file in place of the input or output.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kavro {

struct InputFile {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
};

// Nothing when the file cannot be opened or read.
std::optional<InputFile> read_input_file(const std::string& name);

// Raises Failure with the cannot-create or the cannot-write message.
void write_output_file(const std::string& name, const std::uint8_t* data, std::size_t size);

}  // namespace kavro
