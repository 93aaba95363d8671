#include "front/run.h"

#include "archive/archive.h"
#include "delphi/linker_limits.h"
#include "front/conversion.h"
#include "front/file_access.h"
#include "front/messages.h"
#include "front/options.h"
#include "front/same_file.h"
#include "front/set_run.h"
#include "front/streamed_output.h"
#include "front/unit_file.h"
#include "bytes/failure.h"
#include "pascal/pascal_names.h"
#include "pascal/pascal_unit.h"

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

void write_pascal_unit(const Options& options, const std::string& output_name,
                       const std::string& input_name, const ConvertedModule& converted,
                       const ModuleOutline& outline) {
    UnitSource source;
    source.unit_name = unit_name_of(options.pascal_unit);
    source.modules.push_back(unit_module_of(
        converted, outline, object_file_for_unit(output_name, options.pascal_unit), input_name));
    write_unit_file(options.pascal_unit, source)->put_in_place();
}

void convert_files(const std::vector<std::string>& arguments, TextSink& standard_output,
                   TextSink& standard_error) {
    const std::string& input_name = arguments[0];
    std::optional<std::string> output_argument;
    std::size_t first_option = 1;
    if (arguments.size() > 1 && is_output_name(arguments[1])) {
        output_argument = arguments[1];
        first_option = 2;
    }
    const std::string output_name = output_argument.value_or(input_name);
    const std::vector<std::string> tokens(arguments.begin() + static_cast<long>(first_option),
                                          arguments.end());
    Options options;
    if (auto offending = parse_options(tokens, options))
        fail_with(invalid_option_message(*offending));
    if (options.names_a_set() && !output_argument) fail_with(kOutputFolderMessage);
    // A unit written over the object or the input would leave the user without it.
    if (!options.pascal_unit.empty() && (names_one_file(options.pascal_unit, output_name) ||
                                         names_one_file(options.pascal_unit, input_name)))
        fail_with(invalid_option_message("/P" + options.pascal_unit));

    std::optional<InputFile> input = read_input_file(input_name);
    if (!input) fail_with(kCannotOpenInputMessage);
    // Several modules, or one with libraries to search, go to a folder.
    if (options.names_a_set() ||
        archive::detect_container(input->data.get(), input->size) != archive::ContainerKind::module) {
        convert_set_files(input_name, std::move(*input), output_argument, options, standard_output,
                          standard_error);
        return;
    }
    standard_error.append(converting_line(input_name, output_name));

    InputImage image{input->data.get(), input->size};
#if !defined(_WIN32)
    if (input->data.get_deleter().mapped_length != 0) image.release_behind = release_input_behind;
#endif
    StreamedOutput output_file(output_name);
    ConvertedModule converted =
        convert_module(image, input_name, options, standard_output, standard_error, &output_file);
    OutputStream& output = converted.output;
    // A mapped input that shrank under the conversion was read as zeros past its end.
    if (mapped_input_cut_short()) fail_invalid_input();
    // Whatever the converters printed is out before the output name is replaced. The
    // module is of no use without the declarations on standard output, and a run
    // whose messages were lost must not look like one that had none.
    if (!standard_output.flush()) fail_with(kCannotWriteStandardOutputMessage);
    if (!standard_error.flush()) fail_with(kUnreportableMessage);
    // The unit goes first: when it cannot be written, the object file (which may be
    // the input itself) is left as it was.
    const ModuleOutline outline = outline_of(output.data(), output.cursor());
    if (!options.pascal_unit.empty()) write_pascal_unit(options, output_name, input_name, converted, outline);
    output_file.finish(output);
    // What the Delphi linker will say comes last, once the files are in place.
    standard_error.append(linker_limit_messages(outline));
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
