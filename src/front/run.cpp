#include "front/run.h"

#include "delphi/linker_limits.h"
#include "front/conversion.h"
#include "front/file_access.h"
#include "front/messages.h"
#include "front/options.h"
#include "omf/failure.h"

namespace kavro {

namespace {

constexpr int kUsageStatus = static_cast<int>(sizeof kUsageText - 1);

// The second argument is the output name unless it begins with "/". Every absolute
// path begins with "/" on POSIX, so there it is an option only when it is a
// well-formed option token; anything else is taken as the output name.
bool is_output_name(const std::string& argument) {
    if (argument.empty() || argument[0] != '/') return true;
#if defined(_WIN32)
    return false;
#else
    return !is_well_formed_option(argument);
#endif
}

void convert_files(const std::vector<std::string>& arguments, TextSink& standard_output,
                   TextSink& standard_error) {
    const std::string& input_name = arguments[0];
    std::string output_name = input_name;
    std::size_t first_option = 1;
    if (arguments.size() > 1 && is_output_name(arguments[1])) {
        output_name = arguments[1];
        first_option = 2;
    }
    const std::vector<std::string> tokens(arguments.begin() + static_cast<long>(first_option),
                                          arguments.end());
    Options options;
    if (auto offending = parse_options(tokens, options))
        fail_with(invalid_option_message(*offending));

    std::optional<InputFile> input = read_input_file(input_name);
    if (!input) fail_with(kCannotOpenInputMessage);
    standard_error.append(converting_line(input_name, output_name));

    const InputImage image{input->data.get(), input->size,
                           input->data.get_deleter().mapped_length != 0};
    const OutputStream output =
        convert_module(image, options, standard_output, standard_error);
    // Whatever the converters printed is out before the file is touched.
    standard_output.flush();
    standard_error.flush();
    write_output_file(output_name, output.data(), output.cursor());
    // What the Delphi linker will say comes last, once the files are in place.
    standard_error.append(linker_limit_messages(outline_of(output.data(), output.cursor())));
}

}  // namespace

int run_program(const std::vector<std::string>& arguments, TextSink& standard_output,
                TextSink& standard_error) {
    standard_error.append(banner());
    if (arguments.empty()) {
        standard_error.append(kUsageText);
        return kUsageStatus;
    }
    const std::optional<Failure> failure =
        failure_of_run([&] { convert_files(arguments, standard_output, standard_error); });
    if (!failure) return 0;
    standard_error.append(failure->message);
    return failure_status(failure->message);
}

}  // namespace kavro
