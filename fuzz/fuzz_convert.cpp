// libFuzzer target: converts one module in memory with the options its first
// byte picks, and stops at the first broken property of the outcome. Crashes,
// leaks, hangs and sanitizer reports are caught by the fuzzer itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archive_property.h"
#include "fuzz_case.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kavro::fuzz::FuzzCase fuzz_case = kavro::fuzz::decode_case(data, size);
    const kavro::ConversionOutcome outcome =
        kavro::convert_in_memory(fuzz_case.module, fuzz_case.options);
    std::string broken = kavro::fuzz::check_outcome(fuzz_case, outcome);
    if (broken.empty()) broken = kavro::fuzz::check_archive_reading(fuzz_case.module);
    if (!broken.empty()) {
        std::fprintf(stderr, "broken property: %s\n", broken.c_str());
        std::abort();
    }
    return 0;
}
