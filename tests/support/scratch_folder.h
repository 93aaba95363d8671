#pragma once
// A fresh folder for a test that runs the executable on files, removed after it,
// and what the folder holds, so that a test can say that a run changed nothing but
// its output and left no temporary file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_binary.h"

namespace kavro::test {

// Each entry of a folder by name: "file:" and its bytes, "link:" and its target,
// "folder", "fifo", "device".
using FolderContents = std::map<std::string, std::string>;
FolderContents contents_of(const std::filesystem::path& folder);

class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = fresh_folder("run"); }
    void TearDown() override;

    std::string path(const std::string& file) const { return (folder_ / file).string(); }
    void write(const std::string& file, const Bytes& bytes) const { write_file(path(file), bytes); }
    Bytes read(const std::string& file) const { return read_file(path(file)); }
    BinaryRun run(const std::vector<std::string>& arguments, const RunSetup& setup = {}) const {
        return run_kavro(arguments, folder_.string(), setup);
    }
    std::vector<std::string> files() const { return file_names(folder_); }
    FolderContents contents() const { return contents_of(folder_); }

    std::filesystem::path folder_;
};

// The exit status as the parent sees it: POSIX keeps its low 8 bits, Windows all.
inline int seen_status(int status) {
#if defined(_WIN32)
    return status;
#else
    return status & 0xFF;
#endif
}
inline int status_of(const std::string& message) {
    return seen_status(static_cast<int>(message.size()));
}

// A run that failed with `message` as the last thing on standard error, and the
// status of that message.
testing::AssertionResult failed_with(const BinaryRun& run, const std::string& message);

}  // namespace kavro::test
