#pragma once
// The files of a run: the input module read whole, and the output written through
// a temporary file that replaces the output name only when complete, so a failed
// run never leaves a damaged file in place of the input or output.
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

// A large module is mapped rather than copied; an option file, whose tokens are
// copied out at once, is always read.
enum class InputMapping { WhenLarge, Never };

// Nothing when the file cannot be opened or read. A file that reports no size of
// its own (a pipe, a FIFO, a terminal, a character device) is read to its end.
std::optional<InputFile> read_input_file(const std::string& name,
                                         InputMapping mapping = InputMapping::WhenLarge);

// Whether a mapped input shrank while the run read it. The pages past its new end
// then read as zero bytes instead of ending the process, and the run must end as
// invalid input before anything is written.
bool mapped_input_cut_short();

// Gives back the pages of a mapped input that lie wholly before `position`, from
// `released` on, once enough of them have been passed; `released` moves on. Names
// read again later (LNAMES entries, thread datums) come back from the file. Only
// where the input is mapped (POSIX); nothing to call elsewhere.
#if !defined(_WIN32)
void release_input_behind(const InputImage& image, std::size_t& released, std::size_t position);
#endif

// The output file of a run. A new file, or an existing regular file, is written to
// a temporary file beside it, which takes the output name at commit(); until then
// the name stays as it was, and a temporary file that is never committed is
// removed (also when the run is ended by an interrupt, a termination or a hang-up
// signal). An existing output that is not a regular file (a device, a FIFO) is
// written directly instead: it is opened by the first write(), never before, so a
// caller writing while it still converts keeps its bytes until the conversion has
// succeeded when writes_directly().
// Raises Failure with the cannot-create message when the name cannot take a file,
// with the cannot-write message when writing or putting the file in place fails.
class OutputFile {
public:
    explicit OutputFile(const std::string& name);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    bool writes_directly() const;
    void write(const std::uint8_t* data, std::size_t size);
    // For a caller that writes the output in pieces while it converts, and writes
    // pieces again where they changed: `size` bytes at offset `position` of the
    // temporary file, and the file cut back to `size` bytes where pieces reached
    // past that. Not for an output written directly.
    void write_at(std::size_t position, const std::uint8_t* data, std::size_t size);
    void cut_to(std::size_t size);
    // Puts the written file in place of the output name, keeping the attributes of
    // the file it replaces: seal() and then put_in_place().
    void commit();
    // The two halves of commit(), for a run that writes several files and puts
    // them in place only once every one of them is complete. After seal() nothing
    // more is written and no descriptor stays open; the temporary file remains
    // until put_in_place() renames it (or the destructor removes it).
    void seal();
    void put_in_place();

private:
    struct State;  // per platform
    std::unique_ptr<State> state_;
};

// The whole output in one piece.
inline void write_output_file(const std::string& name, const std::uint8_t* data,
                              std::size_t size) {
    OutputFile file(name);
    file.write(data, size);
    file.commit();
}

}  // namespace kavro
