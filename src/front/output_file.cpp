/*
 * Writes a whole buffer at offset 0, then commits it at that size; a failed write skips the
 * commit.
 */
#include "front/file_access.h"
#include "omf/failure.h"

namespace kavro {

void write_output_file(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::unique_ptr<TemporaryOutput> file = create_temporary_output(name);
    if (!file) fail_with(kCannotCreateOutputMessage);
    if (!file->write_at(0, data, size) || !file->commit(size)) fail_with(kCannotWriteOutputMessage);
}

}  // namespace kavro
