// What searching import libraries costs: each archive is read (members, symbol
// index) and then searched, as /L searches it, for every name its index holds:
// the most a run can ask of it, both import forms. Reports the best and the
// median of the rounds, for the reading alone and with the search.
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
#include "library_set/library.h"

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
        std::vector<kavro::Library> libraries;
        libraries.reserve(files.size());
        for (const auto& file : files)
            libraries.emplace_back(kavro::LibrarySource{"library", file.data(), file.size()});
        const Clock::time_point read = Clock::now();
        for (kavro::Library& library : libraries) {
            const kavro::archive::Archive& archive = library.archive();
            for (const kavro::archive::IndexedSymbol& symbol : archive.symbols)
                imports += library.find(symbol.name).kind == kavro::LibraryAnswer::Kind::import;
            members += archive.members.size();
            symbols += archive.symbols.size();
        }
        const Clock::time_point end = Clock::now();
        reading.push_back(milliseconds(read - start));
        whole.push_back(milliseconds(end - start));
    }
    const auto report = [](const char* what, std::vector<double> times) {
        std::sort(times.begin(), times.end());
        std::printf("%-28s best %7.3f ms   median %7.3f ms\n", what, times.front(), times[times.size() / 2]);
    };
    std::printf("%zu archives: %zu members, %zu indexed symbols, %zu of them imports; %d rounds\n",
                files.size(), members, symbols, imports, rounds);
    report("archives read", reading);
    report("read and every name found", whole);
    return 0;
}
