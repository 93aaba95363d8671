#pragma once
// The output file written while the conversion runs. The output stream hands over
// its finished bytes in pieces; a thread of its own writes them into the temporary
// file of the output (OutputFile), so that the copy into the file system overlaps
// the conversion. The output name is replaced only by finish(), once the whole
// module has converted; a run that ends in any other way removes the temporary
// file, as OutputFile does.
//
// Streaming never changes what a run reports. An output written directly (a
// device, a FIFO) is not streamed, nor is any output on Windows, where no signal
// guard removes a temporary file; and when the temporary file cannot be made or
// written, finish() drops it and writes the output once more in one piece, which
// then fails (or succeeds) as a run without streaming would.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "front/file_access.h"
#include "omf/output_stream.h"

namespace kavro {

class StreamedOutput final : public OutputDrain {
public:
    explicit StreamedOutput(std::string name);
    StreamedOutput(const StreamedOutput&) = delete;
    StreamedOutput& operator=(const StreamedOutput&) = delete;
    ~StreamedOutput();

    void take(std::size_t position, const std::uint8_t* data, std::size_t count) override;
    void settle() noexcept override;

    // Puts the converted module in place under the output name. Raises Failure
    // with the cannot-create or the cannot-write message.
    void finish(OutputStream& output);
    // The two halves of finish(), for a set whose files are put in place together:
    // after seal() the whole module is in its temporary file, the writer has
    // ended and `output` may go.
    void seal(OutputStream& output);
    void put_in_place();

private:
    struct Piece {
        std::size_t position;
        const std::uint8_t* data;
        std::size_t count;
    };

    // Opens the temporary file and starts the writer with the first piece; false
    // when the output is not streamed.
    bool start();
    void write_pieces();
    void stop_writer();

    const std::string name_;
    bool declined_ = false;              // the output is written in one piece at the end
    std::unique_ptr<OutputFile> file_;  // made on the first piece
    std::thread writer_;

    std::mutex mutex_;
    std::condition_variable work_;     // a piece is waiting, or the writer is to stop
    std::condition_variable settled_;  // the writer has nothing left to do
    std::deque<Piece> pieces_;
    bool writing_ = false;  // the writer is writing a piece it took off the queue
    bool stopping_ = false;
    bool failed_ = false;   // a piece could not be written
};

}  // namespace kavro
