#pragma once
// One fuzz case: the first byte picks the options, the rest is the module. The
// fuzz target and the regression test over the kept findings both read cases
// through here, and both judge the outcome by the same properties.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "code_change_property.h"
#include "coff/object_kind.h"
#include "coff/refusals.h"
#include "front/conversion.h"
#include "bytes/failure.h"

namespace kavro::fuzz {

struct FuzzCase {
    std::vector<std::string> options;
    std::vector<std::uint8_t> module;
    bool change_names_only = false;
    bool absolute_externals = false;  // the /SE entry is given
};

// Bit n of the first byte turns on option n. The /CE entry counts occurrences, so
// both the counting and the replacing path of name rewriting are reached; the /SE
// entry names an external the seeds use.
inline constexpr const char* kOptionByBit[8] = {
    "/C+", "/F+", "/D-", "/U-", "/CE[2]_foo=Bar", "/SE_abs=0x1234", "/U_*", "/U*_",
};
inline constexpr std::uint8_t kChangeNamesOnlyBit = 0x01;
inline constexpr std::uint8_t kAbsoluteExternalBit = 0x20;
inline constexpr const char kPascalUnitOption[] = "/Pfuzz_unit.pas";

inline FuzzCase decode_case(const std::uint8_t* data, std::size_t size) {
    FuzzCase fuzz_case;
    if (size == 0) return fuzz_case;
    for (unsigned bit = 0; bit < 8; ++bit)
        if (data[0] & (1u << bit)) fuzz_case.options.emplace_back(kOptionByBit[bit]);
    // The Pascal unit is written in memory, from the names of whatever module.
    fuzz_case.options.emplace_back(kPascalUnitOption);
    fuzz_case.change_names_only = (data[0] & kChangeNamesOnlyBit) != 0;
    fuzz_case.absolute_externals = (data[0] & kAbsoluteExternalBit) != 0;
    fuzz_case.module.assign(data + 1, data + size);
    return fuzz_case;
}

// Record types that never reach the output outside change-names-only mode: local
// records are retagged to their public forms, communals become EXTDEF and PUBDEF
// records, CEXTDEF becomes EXTDEF, COMDATs become PUBDEF and data records, and
// LINSYM is dropped.
inline bool is_converted_away(std::uint8_t type) {
    switch (type) {
        case 0xB0: case 0xB4: case 0xB5: case 0xB6: case 0xB7: case 0xB8:
        case 0xBC: case 0xC2: case 0xC3: case 0xC4: case 0xC5: case 0xCA:
            return true;
        default:
            return false;
    }
}

// The segment index of an output data record (LEDATA, LIDATA) or public definition
// (after its group index), or 0 when the record is too short to hold it.
inline std::uint16_t segment_index_of(std::uint8_t type, const std::uint8_t* contents,
                                      std::size_t size) {
    std::size_t at = 0;
    const auto read_index = [&]() -> std::uint16_t {
        if (at >= size) return 0;
        const std::uint8_t first = contents[at++];
        if ((first & 0x80) == 0) return first;
        if (at >= size) return 0;
        return static_cast<std::uint16_t>(((first & 0x7F) << 8) | contents[at++]);
    };
    if (type == 0x90 || type == 0x91) read_index();  // the group index comes first
    return read_index();
}

// Whether standard error is one line that refuses a COFF object for what it is or
// holds: another processor, whole-program optimisation, a compiled resource, an
// import library member, a relocation OMF cannot state, an alignment above 256.
inline bool is_coff_refusal(const std::string& err) {
    for (const std::string refusal :
         {coff::kOtherProcessorMessage, coff::kWholeProgramMessage, coff::kCompiledResourceMessage})
        if (err == refusal) return true;
    if (err.empty() || err.find('\n') != err.size() - 1) return false;
    if (err.starts_with("KAVRO: The input is an import library member")) return true;
    if (!err.starts_with("KAVRO: Section \"")) return false;
    for (const char* ending : {", which the Delphi linker cannot apply.\n",
                               ", which the Delphi linker cannot link; declare them threadvar in Pascal.\n",
                               "-byte alignment; OMF segments align to at most 256 bytes.\n"})
        if (err.ends_with(ending)) return true;
    return false;
}

// The properties every run must have, whatever the input. Returns what is broken,
// or an empty string.
inline std::string check_outcome(const FuzzCase& fuzz_case, const ConversionOutcome& outcome) {
    const std::string invalid_input = kInvalidInputMessage;
    // Debug information that cannot be read is told once, whatever else happens.
    const std::string_view unreadable = "cannot be read; its routines are declared from their names.";
    const std::size_t told = outcome.standard_error.find(unreadable);
    if (told != std::string::npos && outcome.standard_error.find(unreadable, told + 1) != std::string::npos)
        return "unreadable debug information was told more than once";
    if (outcome.status != 0) {
        if (!outcome.output.empty()) return "a failed run produced output";
        // A COFF object refused for what it is, before anything is converted.
        if (is_coff_refusal(outcome.standard_error))
            return outcome.status == failure_status(outcome.standard_error)
                       ? std::string()
                       : "failure status " + std::to_string(outcome.status);
        // Otherwise the only failure a run with these well-formed options can have.
        if (outcome.status != failure_status(invalid_input))
            return "failure status " + std::to_string(outcome.status);
        const std::string& err = outcome.standard_error;
        if (err.size() < invalid_input.size() ||
            err.compare(err.size() - invalid_input.size(), invalid_input.size(), invalid_input) != 0)
            return "a failed run does not end with the invalid-input message";
        return {};
    }
    if (outcome.standard_error.find(invalid_input) != std::string::npos)
        return "a successful run printed the invalid-input message";
    const std::string& unit = outcome.pascal_unit;
    if (!unit.starts_with("unit fuzz_unit;\n") || !unit.ends_with("\nend.\n"))
        return "a successful run wrote no whole Pascal unit";

    const std::vector<std::uint8_t>& out = outcome.output;
    std::size_t at = 0;
    while (at < out.size()) {
        if (out.size() - at < 3) return "output ends in a partial record header";
        const std::uint8_t type = out[at];
        const std::size_t length = out[at + 1] | (std::size_t{out[at + 2]} << 8);
        if (out.size() - at - 3 < length)
            return "output record at " + std::to_string(at) + " runs past the end";
        const std::string where = "output record at " + std::to_string(at);
        if (!fuzz_case.change_names_only && is_converted_away(type))
            return where + " has type " + std::to_string(type);
        // Placed communals are addressed through pseudo segment indices (above 0x4000)
        // in the input only; the output names their segments.
        const bool has_segment_index = type == 0x90 || type == 0x91 || (type >= 0xA0 && type <= 0xA3);
        if (!fuzz_case.change_names_only && has_segment_index && length > 1 &&
            segment_index_of(type, out.data() + at + 3, length - 1) > 0x4000)
            return where + " carries a pseudo segment index";
        at += 3 + length;
    }
    return check_code_changes(out, outcome.standard_error, fuzz_case.absolute_externals);
}

}  // namespace kavro::fuzz
