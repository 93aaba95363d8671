/*
 * Types routines from a module's debug information instead of from their names alone.
 * routine_named finds the routine an input name stands for, and typed_signature turns it into a
 * RoutineSignature with the help of PascalTypes. Both need the same input name: its decoration
 * supplies the byte count the first checks and, for routines described as cdecl, the convention
 * the second uses. variable_lines separately lists the external variables as Pascal comment lines.
 */
#include "pascal/typed_routines.h"

#include <optional>
#include <unordered_set>

#include "pascal/pascal_names.h"

namespace kavro {

namespace {

using debuginfo::Convention;
using debuginfo::DebugModule;
using debuginfo::Routine;

// What a C name's decoration says: the name it decorates, the convention, and
// the bytes of parameters a stdcall or fastcall name ends in.
struct Decoration {
    std::string_view name;
    Convention convention = Convention::Cdecl;
    std::optional<std::uint32_t> bytes;
};

// The digits after the last "@", when there are only digits.
std::optional<std::uint32_t> byte_suffix(std::string_view name, std::size_t& at) {
    at = name.rfind('@');
    // At most seven digits pass, which keeps the sum below ten million and within 32 bits.
    if (at == std::string_view::npos || at + 1 == name.size() || name.size() - at > 8)
        return std::nullopt;
    std::uint32_t bytes = 0;
    for (char c : name.substr(at + 1)) {
        if (c < '0' || c > '9') return std::nullopt;
        bytes = bytes * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return bytes;
}

// Reads @f@8 as fastcall f, fn@@16 as vectorcall fn, _f@8 as stdcall f and _f as cdecl f; a name
// with none of these marks stays whole as cdecl. The double "@" is tested before the underscore,
// so _fn@@16 is vectorcall and keeps its underscore.
Decoration decoration_of(std::string_view name) {
    Decoration decoration;
    decoration.name = name;
    std::size_t at = 0;
    const std::optional<std::uint32_t> bytes = byte_suffix(name, at);
    if (bytes && at > 1 && name[0] == '@') {
        decoration = {name.substr(1, at - 1), Convention::Fastcall, bytes};
    } else if (bytes && at > 2 && name.substr(at - 1, 1) == "@") {
        decoration = {name.substr(0, at - 1), Convention::Vectorcall, bytes};
    } else if (name.size() > 1 && name[0] == '_') {
        decoration.name = name.substr(1);
        if (bytes && at > 1) decoration = {name.substr(1, at - 1), Convention::Stdcall, bytes};
    }
    return decoration;
}

// Each parameter fills whole 4-byte slots: sizes 1, 8 and 2 count as 4 + 8 + 4 = 16. Zero stands
// for a size that is unknown or too large as well as for no parameters, so the caller must look at
// the list too.
std::uint32_t parameter_bytes(const DebugModule& module, const Routine& routine) {
    std::uint64_t bytes = 0;
    for (const auto& parameter : routine.parameters) {
        const std::uint64_t size = PascalTypes::size_of(module, parameter.type);
        if (size == 0) return 0;
        bytes += (size + 3) / 4 * 4;
    }
    return bytes > 0xFFFFFFFF ? 0 : static_cast<std::uint32_t>(bytes);
}

bool linkage_matches(std::string_view input_name, const std::string& linkage) {
    if (linkage.empty()) return false;
    if (input_name == linkage) return true;
    // A C++ name for a 32-bit target takes the underscore of C names in front.
    if (!input_name.starts_with('_') || !input_name.substr(1).starts_with(linkage)) return false;
    const std::string_view rest = input_name.substr(1 + linkage.size());
    std::size_t at = 0;
    // byte_suffix sets at before it is compared. Zero means the suffix is the whole rest: for
    // linkage name f, _f@8 matches and _fg does not.
    return rest.empty() || (rest.starts_with('@') && byte_suffix(rest, at) && at == 0);
}

Convention convention_of(const Routine& routine, const Decoration& decoration) {
    // Compilers may describe a stdcall routine as a plain one: its name says better.
    if (routine.convention == Convention::Cdecl) return decoration.convention;
    return routine.convention;
}

}  // namespace

// Linkage names are searched through the whole module before plain names, so a matching symbol
// wins over a routine that merely shares the name. The result points into module.routines, or is
// null.
const Routine* routine_named(const DebugModule& module, std::string_view input_name) {
    const Routine* found = nullptr;
    for (const Routine& routine : module.routines)
        if (routine.external && linkage_matches(input_name, routine.linkage_name)) {
            found = &routine;
            break;
        }
    const Decoration decoration = decoration_of(input_name);
    // A routine whose linkage name differs from its name is passed over here, which keeps a C++
    // routine from being taken for a C one of the same name.
    if (found == nullptr && !input_name.starts_with('?'))
        for (const Routine& routine : module.routines)
            if (routine.external && routine.name == decoration.name &&
                (routine.linkage_name.empty() || routine.linkage_name == routine.name)) {
                found = &routine;
                break;
            }
    if (found != nullptr && decoration.bytes) {
        const std::uint32_t bytes = parameter_bytes(module, *found);
        if (bytes != 0 && bytes != *decoration.bytes) return nullptr;
        // Parameters whose total is not known cannot be checked against the suffix, so the match
        // is refused.
        if (bytes == 0 && !found->parameters.empty()) return nullptr;
    }
    return found;
}

RoutineSignature typed_signature(PascalTypes& types, const DebugModule& module,
                                 const Routine& routine, std::string_view input_name,
                                 std::string_view identifier) {
    RoutineSignature signature;
    // The form stays NotCallable until the last step, so each early return below needs to set just
    // a note.
    signature.form = SignatureForm::NotCallable;
    const Convention convention = convention_of(routine, decoration_of(input_name));
    switch (convention) {
        case Convention::Cdecl: signature.convention = "cdecl"; break;
        case Convention::Stdcall: signature.convention = "stdcall"; break;
        case Convention::Fastcall: signature.note = "fastcall, which Delphi cannot call"; break;
        case Convention::Thiscall: signature.note = "thiscall, which Delphi cannot call"; break;
        case Convention::Vectorcall: signature.note = "vectorcall, which Delphi cannot call"; break;
        case Convention::Other: signature.note = "a calling convention Delphi cannot call"; break;
    }
    if (signature.convention.empty()) return signature;
    if (routine.variadic && convention != Convention::Cdecl) {
        signature.note = "variadic under stdcall, which no compiler calls";
        return signature;
    }
    signature.varargs = routine.variadic;

    // Parameter names stay clear of the routine's name, Result, the unit's types
    // and one another.
    std::unordered_set<std::string> taken{folded(identifier), "result"};
    for (std::size_t i = 0; i < routine.parameters.size(); ++i) {
        const auto& parameter = routine.parameters[i];
        std::string name = parameter.name.empty() ? "Param" + std::to_string(i + 1)
                                                  : identifier_from(parameter.name);
        const PascalTypeUse use =
            types.use(module, parameter.type, std::string(identifier) + "_" + name);
        if (!use.why.empty()) {
            signature.note = "parameter " + name + ": " + use.why;
            return signature;
        }
        while (taken.contains(folded(name)) || types.is_type_name(name)) name += "_";
        taken.insert(folded(name));
        signature.parameters.push_back(Parameter{use.name, false, escaped_identifier(name)});
    }
    if (routine.result != debuginfo::kVoidType) {
        // The reason from result_problem comes first; one from types.use counts if there is no
        // other. A void result skips this and leaves the type empty, which makes a procedure.
        std::string why = PascalTypes::result_problem(module, routine.result);
        const PascalTypeUse use =
            types.use(module, routine.result, std::string(identifier) + "_result");
        if (why.empty() && !use.why.empty()) why = "result: " + use.why;
        if (!why.empty()) {
            signature.parameters.clear();
            signature.note = why;
            return signature;
        }
        signature.result = use.name;
    }
    signature.form = SignatureForm::Typed;
    return signature;
}

std::string variable_lines(PascalTypes& types, const DebugModule& module) {
    std::string lines;
    for (const auto& variable : module.variables) {
        if (!variable.external) continue;
        const PascalTypeUse use = types.variable_use(module, variable.type, variable.name);
        // Without a linkage name the symbol is taken as the C spelling: an Integer named count
        // gives "count: Integer -- _count".
        const std::string symbol =
            variable.linkage_name.empty() ? "_" + variable.name : variable.linkage_name;
        lines += "//   " + identifier_from(variable.name) + ": " +
                 (use.why.empty() ? use.name : "(" + use.why + ")") + " -- " + symbol + "\n";
    }
    return lines;
}

}  // namespace kavro
