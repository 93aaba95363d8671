#include "front/conversion.h"

#include <memory>

#include "coff/translate_coff.h"
#include "conversion/conversion_state.h"
#include "front/messages.h"
#include "front/record_loop.h"
#include "omf/failure.h"

namespace kavro {

OutputStream convert_module(InputImage input, Options& options, TextSink& standard_output,
                            TextSink& standard_error, OutputDrain* drain) {
    // A COFF object is converted as the OMF module it translates to; the object
    // itself is read no more, so a mapped one gives back its pages.
    std::optional<OutputStream> translated = translate_coff(input.data, input.size);
    if (translated) {
        std::size_t released = 0;
        if (input.release_behind) input.release_behind(input, released, input.size);
        input = InputImage{translated->data(), translated->cursor()};
    }
    auto state = std::make_unique<ConversionState>(input, options, standard_output, standard_error);
    if (drain != nullptr) state->output.drain_into(*drain);
    run_record_loop(*state);
    return std::move(state->output);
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
        const OutputStream stream =
            convert_module(InputImage{input.data(), input.size()}, options, out, err);
        outcome.output.assign(stream.data(), stream.data() + stream.cursor());
    });
    if (failure) {
        err.append(failure->message);
        outcome.status = failure_status(failure->message);
        outcome.output.clear();
    }
    outcome.standard_output = out.text();
    outcome.standard_error = err.text();
    return outcome;
}

}  // namespace kavro
