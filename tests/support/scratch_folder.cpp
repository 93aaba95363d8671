/*
 * Snapshots a folder as a map that two calls can compare, cleans up after each test, and judges
 * failed runs by signal, status and the end of standard error.
 */
#include "support/scratch_folder.h"

namespace kavro::test {

namespace fs = std::filesystem;

FolderContents contents_of(const fs::path& folder) {
    FolderContents contents;
    for (const auto& entry : fs::directory_iterator(folder)) {
        // Does not follow links, so a link to a file is recorded as a link and a dangling one
        // still gets an entry.
        const fs::file_status status = entry.symlink_status();
        std::string& described = contents[entry.path().filename().string()];
        if (fs::is_symlink(status))
            described = "link:" + fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status))
            described = "file:" + read_text_file(entry.path());
        else if (fs::is_directory(status))
            described = "folder";
        else if (fs::is_fifo(status))
            described = "fifo";
        else
            described = "device";
    }
    return contents;
}

void ScratchFolderTest::TearDown() {
    // Removing entries needs write and search permission on the folder, which a test may have
    // taken away. This throws if the folder itself is gone.
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder_);
}

testing::AssertionResult failed_with(const BinaryRun& run, const std::string& message) {
    if (run.signal != 0)
        return testing::AssertionFailure() << "ended by signal " << run.signal;
    // The expected status is the message's length in bytes: 300 bytes give 300 on Windows but 44
    // elsewhere.
    if (run.status != status_of(message))
        return testing::AssertionFailure()
               << "status " << run.status << ", not " << status_of(message) << "; standard error:\n"
               << run.standard_error;
    if (!run.standard_error.ends_with(message))
        return testing::AssertionFailure() << "standard error:\n" << run.standard_error;
    return testing::AssertionSuccess();
}

}  // namespace kavro::test
