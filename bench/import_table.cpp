// What reading import libraries costs: each archive is read (members, symbol
// index) and its whole import table built, both import forms, as a run that
// resolves names against the libraries does. Reports the best and the median of
// the rounds, for the reading alone and with the table.
//
//   import_table [--rounds N] ARCHIVE...
//   bench/import_table.sh builds it and runs it on Debian's libkernel32.a and libmsvcrt.a.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/import_table.h"
#include "support/library_imports.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::uint8_t> read_whole(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path);
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    int rounds = 50;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--rounds" && i + 1 < argc) rounds = std::atoi(argv[++i]);
        else paths.push_back(argv[i]);
    }
    if (paths.empty() || rounds < 1) {
        std::fprintf(stderr, "usage: import_table [--rounds N] ARCHIVE...\n");
        return 2;
    }
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* path : paths) files.push_back(read_whole(path));

    std::vector<double> reading, whole;
    std::size_t members = 0, symbols = 0, imports = 0;
    for (int round = 0; round < rounds; ++round) {
        members = symbols = imports = 0;
        const Clock::time_point start = Clock::now();
        std::vector<kavro::archive::Archive> archives;
        for (const auto& file : files) archives.push_back(kavro::archive::read_archive(file.data(), file.size()));
        const Clock::time_point read = Clock::now();
        for (const auto& archive : archives) {
            const kavro::archive::ImportTable table = kavro::test::library_imports(archive);
            members += archive.members.size();
            symbols += archive.symbols.size();
            imports += table.entries().size();
        }
        const Clock::time_point end = Clock::now();
        reading.push_back(milliseconds(read - start));
        whole.push_back(milliseconds(end - start));
    }
    const auto report = [](const char* what, std::vector<double> times) {
        std::sort(times.begin(), times.end());
        std::printf("%-28s best %7.3f ms   median %7.3f ms\n", what, times.front(), times[times.size() / 2]);
    };
    std::printf("%zu archives: %zu members, %zu indexed symbols, %zu imports; %d rounds\n", files.size(),
                members, symbols, imports, rounds);
    report("archives read", reading);
    report("read and import tables", whole);
    return 0;
}
