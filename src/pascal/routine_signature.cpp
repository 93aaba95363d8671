/*
 * Works out from a symbol's spelling how Pascal can declare the routine behind it. signature_of
 * tries prefixes and suffixes in a fixed order and hands MS C++ names to ms_cpp_signature, which
 * skips the qualified name, checks the function class and lets MsName read the rest. MsName moves
 * one cursor forward through the text; type, pointee and function_type call each other for nested
 * types and share that cursor and the table of back references. A failed read does not put the
 * cursor back, so it has to end the whole reading, and not_decoded then clears what was half
 * filled in.
 */
#include "pascal/routine_signature.h"

#include <optional>

namespace kavro {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// One type of an MS C++ name, as a parameter or result in Pascal.
struct DecodedType {
    enum class Kind { Void, Value, Reference, ByValueRecord };
    Kind kind = Kind::Value;
    std::string pascal;  // empty for an untyped reference
};

// Reads the types of an MS C++ function name (?f@@YAHH@Z: int __cdecl f(int)).
// Any code it does not know ends the reading: the name is then not decoded.
class MsName {
public:
    explicit MsName(std::string_view text) : text_(text) {}

    bool at_end() const { return at_ >= text_.size(); }
    char peek() const { return at_end() ? '\0' : text_[at_]; }
    char next() { return at_end() ? '\0' : text_[at_++]; }
    bool take(char c) {
        if (peek() != c) return false;
        ++at_;
        return true;
    }
    std::size_t position() const { return at_; }

    // A name fragment ending in "@", or a one-digit back reference to an earlier
    // fragment. Template names (?$...) are not read.
    bool skip_fragment() {
        if (is_digit(peek())) {
            ++at_;
            return true;
        }
        if (peek() == '?') return false;
        const std::size_t end = text_.find('@', at_);
        if (end == std::string_view::npos || end == at_) return false;
        at_ = end + 1;
        return true;
    }
    // Fragments up to the "@" that ends a qualified name.
    bool skip_qualified_name() {
        while (!take('@'))
            if (!skip_fragment()) return false;
        return true;
    }

    std::optional<DecodedType> type();
    std::optional<std::string> pointee();
    // The calling convention code, result and parameters after a function class.
    bool function_type(RoutineSignature& signature);

private:
    std::string_view text_;
    std::size_t at_ = 0;
    // Parameters inside a function pointer enter the same table as those of the outer routine,
    // because pointee calls function_type on the same reader. Ten entries are the limit, as a back
    // reference is one digit.
    std::vector<DecodedType> remembered_;  // parameters of more than one code, for 0 to 9
};

std::optional<std::string> simple_type(char code) {
    switch (code) {
        case 'C': return "ShortInt";
        case 'D': return "AnsiChar";
        case 'E': return "Byte";
        case 'F': return "SmallInt";
        case 'G': return "Word";
        case 'H':
        case 'J': return "Integer";  // int, long: 32 bits
        case 'I':
        case 'K': return "Cardinal";
        case 'M': return "Single";
        case 'N':
        case 'O': return "Double";  // long double has 64 bits here
        default: return std::nullopt;
    }
}

std::optional<std::string> extended_type(char code) {
    switch (code) {
        case 'D': return "ShortInt";  // __int8
        case 'E': return "Byte";
        case 'F': return "SmallInt";
        case 'G': return "Word";
        case 'H': return "Integer";
        case 'I': return "Cardinal";
        case 'J': return "Int64";
        case 'K': return "UInt64";
        case 'N': return "Boolean";   // bool: one byte
        case 'W': return "WideChar";  // wchar_t
        default: return std::nullopt;
    }
}

// Pointer types Pascal names for the basic types; any other pointer is a Pointer.
std::string pointer_to(const std::string& type) {
    // When pointers nest, the type passed in is itself the result for the inner pointer. PAPAD
    // gives AnsiChar, then PAnsiChar, then PPAnsiChar, while PAPAH gives PInteger, which has no
    // entry here, and so ends as Pointer. A name added here belongs in signature_type_names too.
    if (type == "AnsiChar") return "PAnsiChar";
    if (type == "WideChar") return "PWideChar";
    if (type == "PAnsiChar") return "PPAnsiChar";
    static const char* const kPointable[] = {"ShortInt", "Byte",     "SmallInt", "Word",
                                             "Integer",  "Cardinal", "Single",   "Double",
                                             "Int64",    "UInt64",   "Boolean"};
    for (const char* name : kPointable)
        if (type == name) return std::string("P") + name;
    return "Pointer";
}

// Storage modifiers between a pointer or reference code and its cv code:
// __ptr64 (E), __unaligned (F), __restrict (I).
bool skip_pointer_qualifiers(MsName& name) {
    while (name.peek() == 'E' || name.peek() == 'F' || name.peek() == 'I') name.next();
    const char cv = name.next();
    return cv >= 'A' && cv <= 'D';
}

std::optional<std::string> MsName::pointee() {
    const char code = peek();
    if (code == 'X') {
        next();
        return "Pointer";
    }
    if (code == '6') {  // a function: its convention, result and parameters
        next();
        // The nested signature has to be read to find where the pointer's code ends; its content
        // is dropped. A nested convention that function_type refuses, such as fastcall, makes the
        // outer name undecodable, because the reason stays in this local.
        RoutineSignature ignored;
        if (!function_type(ignored)) return std::nullopt;
        return "Pointer";
    }
    if (code == 'U' || code == 'V' || code == 'T') {  // a structure, class or union
        next();
        if (!skip_qualified_name()) return std::nullopt;
        return "Pointer";
    }
    if (code == 'W') {  // an enumeration
        next();
        if (!is_digit(next()) || !skip_qualified_name()) return std::nullopt;
        return "Pointer";
    }
    // type() would take the digit for a back reference to a parameter, which is not what a digit
    // means after a pointer.
    if (is_digit(code)) return std::nullopt;
    const std::optional<DecodedType> target = type();
    if (!target) return std::nullopt;
    return pointer_to(target->pascal);
}

std::optional<DecodedType> MsName::type() {
    const char code = next();
    if (code == 'X') return DecodedType{DecodedType::Kind::Void, ""};
    if (auto simple = simple_type(code)) return DecodedType{DecodedType::Kind::Value, *simple};
    switch (code) {
        case '_': {
            if (auto extended = extended_type(next()))
                return DecodedType{DecodedType::Kind::Value, *extended};
            return std::nullopt;
        }
        case 'P':
        case 'Q':
        case 'R':
        case 'S': {  // pointers, the pointer itself cv-qualified or not
            // A function pointer (6) has no cv code of its own.
            if (peek() != '6' && !skip_pointer_qualifiers(*this)) return std::nullopt;
            auto target = pointee();
            if (!target) return std::nullopt;
            return DecodedType{DecodedType::Kind::Value, *target};
        }
        case 'A':
        case 'B': {  // references: passed as the address of their object
            if (!skip_pointer_qualifiers(*this)) return std::nullopt;
            const std::optional<DecodedType> target = type();
            if (!target) return std::nullopt;
            // A record has no Pascal name here, so AAUrec@@ becomes an untyped reference, while
            // AAH becomes a reference to Integer.
            const bool typed = target->kind == DecodedType::Kind::Value;
            return DecodedType{DecodedType::Kind::Reference, typed ? target->pascal : ""};
        }
        case 'U':
        case 'V':
        case 'T':
            if (!skip_qualified_name()) return std::nullopt;
            return DecodedType{DecodedType::Kind::ByValueRecord, ""};
        case 'W': {  // an enumeration, by the code of its underlying type
            // Indexed by the digit after W, so W4color@@ has base 4 and gives Integer. The range
            // check below keeps the index inside the eight entries.
            static const char* const kEnumBase[] = {"ShortInt", "Byte",     "SmallInt", "Word",
                                                    "Integer",  "Cardinal", "Integer",  "Cardinal"};
            const char base = next();
            if (base < '0' || base > '7' || !skip_qualified_name()) return std::nullopt;
            return DecodedType{DecodedType::Kind::Value, kEnumBase[base - '0']};
        }
        default:
            if (is_digit(code)) {
                // In ?f@@YAXPAH0@Z the first parameter PAH is stored as entry 0, and the 0 after
                // it repeats PInteger.
                const std::size_t back = static_cast<std::size_t>(code - '0');
                if (back >= remembered_.size()) return std::nullopt;
                return remembered_[back];
            }
            return std::nullopt;
    }
}

// Fills the signature and returns true once the throw clause is read. On false the signature may
// be partly filled; ms_cpp_signature passes it to not_decoded, and pointee drops it.
bool MsName::function_type(RoutineSignature& signature) {
    switch (next()) {
        case 'A':
        case 'B': signature.convention = "cdecl"; break;
        case 'C':
        case 'D': signature.convention = "pascal"; break;
        case 'G':
        case 'H': signature.convention = "stdcall"; break;
        case 'E':
        case 'F':
            // Setting the form before the return matters: not_decoded leaves a NotCallable
            // signature alone, so this note survives.
            signature.form = SignatureForm::NotCallable;
            signature.note = "a C++ method (thiscall), which Delphi cannot call";
            return false;
        case 'I':
        case 'J':
            signature.form = SignatureForm::NotCallable;
            signature.note = "fastcall, which Delphi cannot call";
            return false;
        default: return false;
    }
    if (take('?')) {  // the storage class of a class result
        const char cv = next();
        if (cv < 'A' || cv > 'D') return false;
    }
    const std::optional<DecodedType> result = type();
    if (!result) return false;
    bool records_by_value = result->kind == DecodedType::Kind::ByValueRecord;
    // RoutineSignature has no mark for a result by reference, and taking the type as it stands
    // would declare the object itself as the result instead of its address.
    if (result->kind == DecodedType::Kind::Reference) return false;
    signature.result = result->pascal;

    // A lone X is an empty parameter list and has no "@" after it, as in ?f@@YAXXZ: X for the
    // result, X for the parameters, Z for the throw clause.
    if (!take('X')) {
        while (true) {
            if (take('@')) break;
            // Here Z ends the list as "..."; the Z of the throw clause still follows. ?f@@YAHPBDZZ
            // gives one PAnsiChar parameter and varargs.
            if (take('Z')) {
                signature.varargs = true;
                break;
            }
            const std::size_t start = position();
            const std::optional<DecodedType> parameter = type();
            if (!parameter || parameter->kind == DecodedType::Kind::Void) return false;
            // One-code types such as H are not stored, and neither are back references, which are
            // one digit long. Storing them would shift the numbers of later references.
            if (position() - start > 1 && remembered_.size() < 10)
                remembered_.push_back(*parameter);
            records_by_value =
                records_by_value || parameter->kind == DecodedType::Kind::ByValueRecord;
            signature.parameters.push_back(
                Parameter{parameter->pascal, parameter->kind == DecodedType::Kind::Reference, {}});
        }
    }
    if (!take('Z')) return false;  // the throw clause
    // A list without the record would describe the wrong stack layout, so all types go and the
    // convention alone stays.
    if (records_by_value) {
        signature.form = SignatureForm::ConventionOnly;
        signature.parameters.clear();
        signature.result.clear();
        signature.varargs = false;
        signature.note =
            "a structure, class or union passed by value, which this unit does not write";
    } else {
        signature.form = SignatureForm::Typed;
    }
    return true;
}

// Turns a failed reading into Unknown with no leftovers of half-read types. A name already found
// NotCallable keeps its more exact reason.
RoutineSignature not_decoded(RoutineSignature signature) {
    if (signature.form == SignatureForm::NotCallable) return signature;
    signature.form = SignatureForm::Unknown;
    signature.convention.clear();
    signature.parameters.clear();
    signature.result.clear();
    signature.varargs = false;
    signature.note = "a C++ name whose types this unit cannot read";
    return signature;
}

// Needs a name that begins with "?", as signature_of ensures; the "?" is cut off before reading.
// In ?f@@YAHH@Z, f@ is the first fragment, the next @ ends the scopes, Y is a function, A is
// cdecl, H the result, H the parameter, and @Z closes the name.
RoutineSignature ms_cpp_signature(std::string_view name) {
    RoutineSignature signature;
    MsName reader(name.substr(1));
    if (reader.peek() == '?') {
        signature.form = SignatureForm::NotCallable;
        signature.note =
            "a C++ operator, constructor, destructor or template, which Delphi cannot call";
        return signature;
    }
    if (!reader.skip_fragment() || !reader.skip_qualified_name()) return not_decoded(signature);
    const char function_class = reader.next();
    switch (function_class) {
        case 'Y':
        case 'Z':  // a function
        case 'C':
        case 'D':
        case 'K':
        case 'L':
        case 'S':
        case 'T':  // a static member function
            break;
        case 'A':
        case 'B':
        case 'E':
        case 'F':
        case 'I':
        case 'J':
        case 'M':
        case 'N':
        case 'Q':
        case 'R':
        case 'U':
        case 'V':
            signature.form = SignatureForm::NotCallable;
            signature.note = "a C++ method, which Delphi cannot call";
            return signature;
        default:
            signature.form = SignatureForm::NotCallable;
            signature.note = is_digit(function_class) ? "a C++ variable, not a routine"
                                                      : "a C++ name of no routine Delphi can call";
            return signature;
    }
    // Characters left after the throw clause mean the codes were not understood, so the types read
    // so far are dropped.
    if (!reader.function_type(signature) || !reader.at_end()) return not_decoded(signature);
    return signature;
}

// _f@N: stdcall with N bytes of parameters; N is decimal digits to the name's end.
std::optional<std::uint32_t> stdcall_bytes(std::string_view name) {
    // The first character is left unchecked, because signature_of uses this for both _f@8 and
    // @f@8.
    const std::size_t at = name.rfind('@');
    if (at == std::string_view::npos || at < 2 || at + 1 == name.size()) return std::nullopt;
    if (name.substr(1, at - 1).find_first_of("@$?") != std::string_view::npos) return std::nullopt;
    std::uint32_t bytes = 0;
    for (char c : name.substr(at + 1)) {
        // The bound is tested before each step, so the largest value reached is 1000009 and the
        // sum cannot overflow.
        if (!is_digit(c) || bytes > 100000) return std::nullopt;
        bytes = bytes * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return bytes;
}

// Stands one Cardinal in for each four bytes: _f@12 gets three. The callee removes the parameters
// under stdcall, so their total size must match the name, while their real types stay open; an
// eight-byte value shows up as two Cardinals.
RoutineSignature sized_stdcall(std::uint32_t bytes) {
    RoutineSignature signature;
    signature.convention = "stdcall";
    if (bytes % 4 != 0) {
        signature.form = SignatureForm::ConventionOnly;
        signature.note =
            std::to_string(bytes) + " bytes of parameters, not a whole number of 4-byte values";
        return signature;
    }
    signature.form = SignatureForm::Sized;
    for (std::uint32_t i = 0; i < bytes / 4; ++i)
        signature.parameters.push_back(Parameter{"Cardinal", false, {}});
    signature.note = bytes == 0 ? "no parameters; a result is not in the name"
                                : std::to_string(bytes) +
                                      " bytes of parameters, their types and a result are not in "
                                      "the name";
    return signature;
}

RoutineSignature with_note(SignatureForm form, std::string convention, std::string note) {
    RoutineSignature signature;
    signature.form = form;
    signature.convention = std::move(convention);
    signature.note = std::move(note);
    return signature;
}

}  // namespace

// The order of the tests decides: a leading underscore is settled before a trailing one, so _f_
// counts as cdecl and f_ as Watcom's register convention.
RoutineSignature signature_of(std::string_view name) {
    if (name.starts_with("?")) return ms_cpp_signature(name);
    if (name.starts_with("W?"))
        return with_note(SignatureForm::NotCallable, "",
                         "a Watcom C++ name, which Delphi cannot call");
    if (name.size() > 2 && name[0] == '@' && stdcall_bytes(name))
        return with_note(SignatureForm::NotCallable, "", "fastcall, which Delphi cannot call");
    if (name.size() > 1 && name[0] == '_') {
        // This tests whether there is a suffix, not its value; _f@0 holds zero and still becomes
        // stdcall with no parameters.
        if (auto bytes = stdcall_bytes(name)) return sized_stdcall(*bytes);
        if (name.find_first_of("@$?", 1) == std::string_view::npos)
            return with_note(SignatureForm::ConventionOnly, "cdecl",
                             "the name gives the convention, not the parameters or a result");
        return with_note(SignatureForm::Unknown, "", "a decorated name this unit cannot read");
    }
    if (name.size() > 1 && name.back() == '_')
        return with_note(SignatureForm::NotCallable, "",
                         "Watcom's register convention, which Delphi cannot call");
    return with_note(SignatureForm::Unknown, "", "the name states no calling convention");
}

// Has to list each type name the functions above can give, including the pointer names pointer_to
// builds.
const std::vector<std::string_view>& signature_type_names() {
    static const std::vector<std::string_view> kNames = {
        "ShortInt",  "AnsiChar",  "Byte",       "SmallInt",  "Word",    "Integer",   "Cardinal",
        "Single",    "Double",    "Int64",      "UInt64",    "Boolean", "WideChar",  "Pointer",
        "PAnsiChar", "PWideChar", "PPAnsiChar", "PShortInt", "PByte",   "PSmallInt", "PWord",
        "PInteger",  "PCardinal", "PSingle",    "PDouble",   "PInt64",  "PUInt64",   "PBoolean",
    };
    return kNames;
}

}  // namespace kavro
