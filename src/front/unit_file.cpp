/*
 * Writes the Pascal unit through a text sink into an output file and returns it sealed, leaving
 * the caller to put it in place.
 */
#include "front/unit_file.h"

#include "conversion/text_sink.h"
#include "pascal/pascal_unit.h"

namespace kavro {

std::unique_ptr<OutputFile> write_unit_file(const std::string& name, const UnitSource& source) {
    auto file = std::make_unique<OutputFile>(name);
    TextSink unit([&file](std::string_view text) {
        file->write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        return true;
    });
    write_pascal_unit(source, unit);
    // Text still held by the sink must reach the file before it is sealed.
    unit.flush();
    file->seal();
    return file;
}

}  // namespace kavro
