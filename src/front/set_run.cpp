/*
 * Runs one command-line conversion of several modules into a folder. It reads the inputs and
 * libraries, sorts them into the set's sources, plans the set, derives the output names and
 * converts through FileOutputs, which gives a module its own temporary file. Only after the
 * conversion and the flush of both text sinks have succeeded do files take their final names, the
 * Pascal unit first and the module outputs after it. The sources hold raw pointers into the input
 * files, so those files must stay alive until the end.
 */
#include "front/set_run.h"

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "bytes/failure.h"
#include "front/messages.h"
#include "front/same_file.h"
#include "front/set_conversion.h"
#include "front/streamed_output.h"
#include "front/unit_file.h"
#include "pascal/pascal_names.h"
#include "pascal/pascal_unit.h"

namespace kavro {

namespace {

// Whatever the detector does not class as a plain module counts as an archive, so a container kind
// added later would be treated as one too.
bool is_archive(const InputFile& file) {
    return archive::detect_container(file.data.get(), file.size) != archive::ContainerKind::module;
}

// Every module goes through its temporary file as it converts; the files take
// their names together at the end.
class FileOutputs final : public SetOutputs {
public:
    // Folder and names are kept by reference and must outlive this object; files_ starts with one
    // null entry per name.
    FileOutputs(const std::string& folder, const std::vector<std::string>& names)
        : folder_(folder), names_(names), files_(names.size()) {}

    // Must run for a module before converted(), which dereferences the entry made here.
    // put_in_place() likewise needs every entry filled.
    OutputDrain* drain_for(std::size_t module) override {
        make_folder();
        files_[module] = std::make_unique<StreamedOutput>(names_[module]);
        return files_[module].get();
    }
    void converted(std::size_t module, OutputStream& output) override {
        files_[module]->seal(output);
    }
    void put_in_place() {
        for (const std::unique_ptr<StreamedOutput>& file : files_) file->put_in_place();
    }

private:
    // Made when the first module is written, so that a run that fails before
    // leaves no folder behind.
    void make_folder() {
        if (folder_made_) return;
        folder_made_ = true;
        std::error_code error;
        std::filesystem::create_directories(folder_, error);
        // An error is forgiven when the path already is a directory; otherwise the run ends before
        // a temporary file is made.
        if (error && !std::filesystem::is_directory(folder_, error))
            fail_with(kCannotCreateOutputMessage);
    }

    const std::string& folder_;
    const std::vector<std::string>& names_;
    std::vector<std::unique_ptr<StreamedOutput>> files_;
    bool folder_made_ = false;
};

}  // namespace

void convert_set_files(const std::string& input_name, InputFile input,
                       const std::optional<std::string>& output_folder, const Options& options,
                       TextSink& standard_output, TextSink& standard_error) {
    if (!output_folder) fail_with(kOutputFolderMessage);
    // The inputs stay open for the whole run: every module's names are read from them.
    std::vector<InputFile> files;
    std::vector<std::string> file_names{input_name};
    files.push_back(std::move(input));
    for (const std::string& name : options.modules) {
        std::optional<InputFile> file = read_input_file(name);
        if (!file) fail_with(kCannotOpenInputMessage);
        files.push_back(std::move(*file));
        file_names.push_back(name);
    }
    SetInputs inputs;
    // file_names[f] names files[f] here. The libraries are added to files later without an entry
    // in file_names, so the pairing must not be relied on after this loop.
    for (std::size_t f = 0; f < files.size(); ++f) {
        const InputFile& file = files[f];
        if (is_archive(file))
            add_archive(inputs, file_names[f], file.data.get(), file.size);
        else
            inputs.modules.push_back(SetSource{file_names[f], base_name_of(file_names[f]),
                                               file.data.get(), file.size});
    }
    for (const std::string& name : options.libraries) {
        std::optional<InputFile> file = read_input_file(name);
        if (!file) fail_with(kCannotOpenInputMessage);
        // A library is an archive to search; a module is named with /M.
        if (!is_archive(*file)) fail_with(invalid_option_message("/L" + name));
        // The pointer is taken before the file moves into files; the move passes on ownership and
        // leaves the bytes where they are.
        inputs.libraries.push_back(LibrarySource{name, file->data.get(), file->size});
        files.push_back(std::move(*file));
    }

    for (const AbsoluteSymbol& symbol : options.absolute_symbols) inputs.absolute.push_back(symbol.name);
    SetPlan plan = plan_set(inputs);
    const std::vector<std::string> output_names = set_output_names(plan, *output_folder);
    // A unit written over an object file or an input would leave the user without it.
    if (!options.pascal_unit.empty()) {
        // Covers the planned outputs, the modules and the libraries. The check comes before the
        // conversion, so a clash ends the run while no file has been written.
        const std::vector<std::string>* const written_or_read[] = {&output_names, &file_names,
                                                                   &options.libraries};
        for (const std::vector<std::string>* names : written_or_read)
            for (const std::string& name : *names)
                if (names_one_file(options.pascal_unit, name))
                    fail_with(invalid_option_message("/P" + options.pascal_unit));
    }

    FileOutputs outputs(*output_folder, output_names);
    const ConvertedSet set =
        convert_set(plan, output_names, options, standard_output, standard_error, outputs);
    // This check and the two flushes come before anything is put in place, so a failure in them
    // leaves existing files under the output names as they were.
    if (mapped_input_cut_short()) fail_invalid_input();
    if (!standard_output.flush()) fail_with(kCannotWriteStandardOutputMessage);
    if (!standard_error.flush()) fail_with(kUnreportableMessage);

    std::unique_ptr<OutputFile> unit;
    if (!options.pascal_unit.empty()) {
        std::vector<std::string> object_files;
        object_files.reserve(output_names.size());
        for (const std::string& name : output_names)
            object_files.push_back(object_file_for_unit(name, options.pascal_unit));
        unit = write_unit_file(options.pascal_unit,
                               set_unit_source(plan, set, unit_name_of(options.pascal_unit), object_files));
        unit->put_in_place();
    }
    outputs.put_in_place();
    standard_error.append(set_linker_limit_messages(plan, set));
}

}  // namespace kavro
