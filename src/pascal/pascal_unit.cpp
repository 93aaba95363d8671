/*
 * Writes the text of a Pascal unit that links a converted object file and declares what the module
 * offers. A first pass over the symbols collects the names the module defines or imports; printed
 * communals then become variables, and publics in code segments become routines. Both draw on one
 * Identifiers object, so the earlier declaration keeps a contested name and the later one turns
 * into a comment with the reason. The pieces gather in a UnitParts and are joined in the order the
 * unit needs them.
 */
#include "pascal/pascal_unit.h"

#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "delphi/linker_limits.h"
#include "pascal/pascal_names.h"
#include "pascal/routine_signature.h"

namespace kavro {

namespace {

// signature_name cuts off these 6 characters by count; change both together.
constexpr std::string_view kImportPrefix = "__imp_";

// A name inside a comment: bytes that would end the comment line, or that are
// not printable ASCII, are shown as "?".
std::string shown(std::string_view name) {
    std::string text(name);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return text;
}

// "begin" becomes "&begin". Identifiers takes the name without the "&", which is not part of it.
std::string escaped(std::string_view identifier) {
    return needs_escape(identifier) ? "&" + std::string(identifier) : std::string(identifier);
}

// Compares the last four characters in any case, so "CODE" and "FAR_CODE" both pass. The length
// test keeps the subtraction from wrapping.
bool ends_with_code(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string tail = folded(name.substr(name.size() - 4));
    return tail == "code";
}

// Code by its class (CODE, FAR_CODE) or by a segment name the linker takes as code.
const SegmentOutline* code_segment(const ModuleOutline& outline, std::uint16_t segment) {
    // Segment numbers count from 1, so segment 1 is element 0. Zero or a number past the outline
    // gives null, and the caller then declares no routine.
    if (segment == 0 || segment > outline.segments.size()) return nullptr;
    const SegmentOutline& outlined = outline.segments[segment - 1];
    const bool code = (outlined.class_name && ends_with_code(*outlined.class_name)) ||
                      (outlined.name && is_code_segment_name(*outlined.name));
    // Points into `outline`, so it is valid only while that outline's segments stay in place.
    return code ? &outlined : nullptr;
}

// One identifier space for the unit: Pascal compares identifiers without regard
// to case, so a second name that folds to a taken one can only be a comment.
class Identifiers {
public:
    // The type names are taken before any symbol, so no declaration can hide a type that a later
    // heading uses. "byte" is added because add_variable writes it; if it is there already,
    // emplace changes nothing.
    explicit Identifiers(const std::string& unit_name) {
        for (std::string_view type : signature_type_names()) taken_.emplace(folded(type), "type");
        taken_.emplace("byte", "type");
        taken_.emplace(folded(unit_name), "unit");
    }
    // Empty when `name` is free and now taken; else why it cannot be declared.
    std::string take(const std::string& name) {
        if (!is_identifier_text(name))
            return "not a Pascal identifier: give it one with a name-change option";
        // On a clash the first holder's entry stays. With "Foo" taken, "FOO" is reported as the
        // same identifier as Foo, and a second "Foo" as declared above.
        const auto [entry, inserted] = taken_.emplace(folded(name), name);
        if (inserted) return {};
        if (entry->second == "type") return "the name of a Pascal type this unit uses";
        if (entry->second == "unit") return "the name of this unit";
        if (entry->second == name) return "declared above under the same name";
        return "the same Pascal identifier as " + shown(entry->second) + " above";
    }

private:
    std::unordered_map<std::string, std::string> taken_;
};

// Gives, for example, "(var Param1; Param2: Integer)" for an untyped reference followed by an
// Integer. Without parameters the parentheses are left out too.
std::string parameter_list(const RoutineSignature& signature) {
    if (signature.parameters.empty()) return {};
    std::string text = "(";
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
        const Parameter& parameter = signature.parameters[i];
        if (i > 0) text += "; ";
        if (parameter.by_reference) text += "var ";
        text += "Param" + std::to_string(i + 1);
        if (!parameter.type.empty()) text += ": " + parameter.type;
    }
    return text + ")";
}

// The heading of a routine whose parameters are known.
std::string heading(const std::string& identifier, const RoutineSignature& signature) {
    // An empty result type means a procedure; the same test decides the keyword in add_routine's
    // `external` line, and the two must agree.
    std::string text = signature.result.empty() ? "procedure " : "function ";
    text += escaped(identifier) + parameter_list(signature);
    if (!signature.result.empty()) text += ": " + signature.result;
    text += "; " + signature.convention + ";";
    if (signature.varargs) text += " varargs;";
    return text;
}

// What a routine's declaration would be, for a comment.
std::string sketch(const std::string& identifier, const RoutineSignature& signature) {
    // The less the signature tells, the less is shown: "(...)" stands for parameters that are not
    // known, and a symbol that is not callable gets its bare name.
    switch (signature.form) {
        case SignatureForm::Typed:
        case SignatureForm::Sized: return heading(identifier, signature);
        case SignatureForm::ConventionOnly:
            return "procedure " + shown(identifier) + "(...); " + signature.convention + ";";
        case SignatureForm::Unknown: return "procedure " + shown(identifier) + "(...);";
        case SignatureForm::NotCallable: break;
    }
    return shown(identifier);
}

std::string note(std::string_view input_name, const std::string& why) {
    return shown(input_name) + ": " + why;
}

// The signature is that of the routine behind the import pointer: "__imp__Foo@4" is read as
// "_Foo@4". A symbol not marked as an import keeps the prefix.
std::string signature_name(const ModuleSymbol& symbol) {
    const std::string_view name = symbol.input_name;
    if (symbol.import && name.starts_with(kImportPrefix)) return std::string(name.substr(6));
    return std::string(name);
}

// One pass over the symbols feeds several sections, so each section grows in its own string until
// the unit is put together.
struct UnitParts {
    std::string variables;
    std::string declarations;  // interface: routine headings
    std::string externals;     // implementation: `external;` for each declared routine
    std::string needed;        // comment lines
    std::string imported;      // comment lines
};

void add_variable(UnitParts& parts, Identifiers& identifiers, const ModuleSymbol& symbol) {
    char size[16];
    // The size is written in hexadecimal: 256 bytes give "array[1..$100] of Byte".
    std::snprintf(size, sizeof size, "%X", unsigned{symbol.size});
    const std::string line = " : array[1..$" + std::string(size) + "] of Byte;";
    // The name is taken even when the size turns out to be 0, so a later routine cannot use it. A
    // name clash is the reason reported if both apply.
    std::string why = identifiers.take(symbol.output_name);
    if (why.empty() && symbol.size == 0)
        why = "a communal of 0 bytes, which no Pascal array declares";
    if (why.empty()) {
        parts.variables += "var " + escaped(symbol.output_name) + line + "\n";
        return;
    }
    parts.variables +=
        "// var " + shown(symbol.output_name) + line + " -- " + note(symbol.input_name, why) + "\n";
}

void add_routine(UnitParts& parts, Identifiers& identifiers, const ModuleSymbol& symbol,
                 const SegmentOutline& segment) {
    RoutineSignature signature = signature_of(symbol.input_name);
    // Overrides whatever the name says, so that a 16-bit routine ends up as a comment however
    // complete its signature is.
    if (!segment.use32) {
        signature.form = SignatureForm::NotCallable;
        signature.note = "16-bit code, which Delphi cannot call";
    }
    const std::string& name = symbol.output_name;
    const bool declarable =
        signature.form == SignatureForm::Typed || signature.form == SignatureForm::Sized;
    // A name that cannot be declared still keeps the identifier from a later one.
    const std::string taken = identifiers.take(name);
    if (declarable && taken.empty()) {
        // A varargs routine must be external where it is declared.
        parts.declarations += heading(name, signature);
        // Such a routine is finished here, so it gets no line in `externals` below.
        if (signature.varargs) parts.declarations += " external;";
        // The note has to come last, because it comments out the rest of the line.
        if (!signature.note.empty())
            parts.declarations += " // " + note(symbol.input_name, signature.note);
        parts.declarations += "\n";
        // The implementation repeats only keyword and name; parameters and convention stand in the
        // interface heading.
        if (!signature.varargs)
            parts.externals += (signature.result.empty() ? "procedure " : "function ") +
                               escaped(name) + "; external;\n";
        return;
    }
    // A name clash outranks the signature's own note as the reason.
    const std::string why = taken.empty() ? signature.note : taken;
    parts.declarations +=
        "// " + sketch(name, signature) + " -- " + note(symbol.input_name, why) + "\n";
}

// `suffix` completes a declaration, such as the DLL clause of an import; a symbol that is not
// callable has no declaration to complete. The note of a Typed signature is dropped, while that of
// a Sized one is kept.
std::string needed_line(const ModuleSymbol& symbol, std::string_view suffix) {
    const RoutineSignature signature = signature_of(signature_name(symbol));
    std::string text = "//   " + sketch(symbol.output_name, signature);
    if (signature.form != SignatureForm::NotCallable) text += suffix;
    const std::string why = signature.form == SignatureForm::Typed ? "" : signature.note;
    if (why.empty()) return text + " -- " + shown(symbol.input_name) + "\n";
    return text + " -- " + note(symbol.input_name, why) + "\n";
}

}  // namespace

std::string pascal_unit_text(const PascalUnitSource& source) {
    std::unordered_set<std::string> defined;   // publics and printed communals, by output name
    std::unordered_set<std::string> imported;  // routines reached through import pointers
    // Needs a pass of its own: an external may stand in the list before the symbol that defines
    // the same output name, and must then not be reported as needed.
    for (const ModuleSymbol& symbol : source.symbols) {
        if (symbol.kind != SymbolKind::External) defined.insert(symbol.output_name);
        if (symbol.kind == SymbolKind::External && symbol.import)
            imported.insert(symbol.output_name);
    }

    Identifiers identifiers(source.unit_name);
    UnitParts parts;
    // Variables take their identifiers before the routines, so on a clash the variable is declared
    // and the routine becomes a comment.
    for (const ModuleSymbol& symbol : source.symbols)
        if (symbol.kind == SymbolKind::PrintedCommunal) add_variable(parts, identifiers, symbol);
    std::unordered_set<std::string> listed;
    for (const ModuleSymbol& symbol : source.symbols) {
        if (symbol.kind == SymbolKind::Public) {
            // A public outside a code segment, such as data, gets no line in the unit.
            if (const SegmentOutline* segment = code_segment(source.outline, symbol.segment))
                add_routine(parts, identifiers, symbol, *segment);
        } else if (symbol.kind == SymbolKind::External &&
                   listed.insert(symbol.output_name).second) {
            if (symbol.import)
                parts.imported += needed_line(symbol, " external '<dll>';");
            else if (!defined.contains(symbol.output_name) &&
                     !imported.contains(symbol.output_name))
                parts.needed += needed_line(symbol, "");
        }
    }

    std::string text = "unit " + source.unit_name + ";\n\n";
    text += "// The routines and variables of " + shown(source.object_file) +
            ", converted by KAVRO. A declaration\n"
            "// written as a comment needs what the module's names do not say.\n\n";
    text += "interface\n\n";
    if (!parts.variables.empty()) text += parts.variables + "\n";
    if (!parts.declarations.empty()) text += parts.declarations + "\n";
    text += "implementation\n\n";
    // A file name with a space must be quoted for the $L directive to take it whole.
    const bool quoted = source.object_file.find(' ') != std::string::npos;
    text +=
        quoted ? "{$L '" + source.object_file + "'}\n\n" : "{$L " + source.object_file + "}\n\n";
    if (!parts.needed.empty())
        text += "// The module calls these, which this unit must declare:\n" + parts.needed + "\n";
    if (!parts.imported.empty())
        text +=
            "// The module calls these in DLLs, which this unit must declare with the DLL\n"
            "// that exports them:\n" +
            parts.imported + "\n";
    if (!parts.externals.empty()) text += parts.externals + "\n";
    text += "end.\n";
    return text;
}

// Gives the object file's name as the unit's $L directive can use it: "out/a.obj" beside
// "out/u.pas" shortens to "a.obj", while with "lib/u.pas" it stays "out/a.obj".
std::string object_file_for_unit(const std::string& output_name, const std::string& unit_path) {
#if defined(_WIN32)
    const char* const separators = "/\\:";
#else
    const char* const separators = "/";
#endif
    const std::size_t object_end = output_name.find_last_of(separators);
    const std::size_t unit_end = unit_path.find_last_of(separators);
    const std::string object_folder =
        object_end == std::string::npos ? "" : output_name.substr(0, object_end);
    const std::string unit_folder =
        unit_end == std::string::npos ? "" : unit_path.substr(0, unit_end);
    // The folders are compared as text, so two spellings of one folder count as different and the
    // name stays as given.
    if (object_folder != unit_folder) return output_name;
    return object_end == std::string::npos ? output_name : output_name.substr(object_end + 1);
}

}  // namespace kavro
