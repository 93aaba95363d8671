#include "front/conversion.h"

#include <memory>

#include "coff/translate_coff.h"
#include "conversion/conversion_state.h"
#include "delphi/linker_limits.h"
#include "front/messages.h"
#include "front/record_loop.h"
#include "bytes/failure.h"
#include "pascal/pascal_names.h"
#include "pascal/pascal_unit.h"

namespace kavro {

namespace {

// The last component of a path or archive member name, as the system splits paths.
std::string_view base_name_of(std::string_view name) {
#if defined(_WIN32)
    const std::size_t folder_end = name.find_last_of("/\\:");
#else
    const std::size_t folder_end = name.rfind('/');
#endif
    return folder_end == std::string_view::npos ? name : name.substr(folder_end + 1);
}

}  // namespace

ConvertedModule convert_module(InputImage input, Options& options, TextSink& standard_output,
                               TextSink& standard_error, OutputDrain* drain) {
    // A COFF object is converted as the OMF module it translates to; the object
    // itself is read no more, so a mapped one gives back its pages.
    std::optional<OutputStream> translated =
        translate_coff(input.data, input.size, base_name_of(input.name));
    if (translated) {
        std::size_t released = 0;
        if (input.release_behind) input.release_behind(input, released, input.size);
        input = InputImage{translated->data(), translated->cursor(), nullptr, input.name};
    }
    auto state = std::make_unique<ConversionState>(input, options, standard_output, standard_error);
    if (drain != nullptr) state->output.drain_into(*drain);
    run_record_loop(*state);
    return ConvertedModule{std::move(state->output), std::move(state->symbols)};
}

ConversionOutcome convert_in_memory(std::vector<std::uint8_t> input,
                                    const std::vector<std::string>& option_tokens) {
    ConversionOutcome outcome;
    TextSink out;
    TextSink err;
    const std::optional<Failure> failure = failure_of_run([&] {
        Options options;
        if (auto offending = parse_options(option_tokens, options))
            fail_with(invalid_option_message(*offending));
        const ConvertedModule converted =
            convert_module(InputImage{input.data(), input.size()}, options, out, err);
        const OutputStream& stream = converted.output;
        outcome.output.assign(stream.data(), stream.data() + stream.cursor());
        const ModuleOutline outline = outline_of(stream.data(), stream.cursor());
        if (!options.pascal_unit.empty()) {
            const std::string unit_name = unit_name_of(options.pascal_unit);
            outcome.pascal_unit =
                pascal_unit_text({unit_name, unit_name + ".obj", converted.symbols, outline});
        }
        err.append(linker_limit_messages(outline));
    });
    if (failure) {
        err.append(failure->message);
        outcome.status = failure_status(failure->message);
        outcome.output.clear();
        outcome.pascal_unit.clear();
    }
    outcome.standard_output = out.text();
    outcome.standard_error = err.text();
    return outcome;
}

}  // namespace kavro
