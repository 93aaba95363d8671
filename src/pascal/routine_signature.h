#pragma once
// What a decorated name tells of the routine it names: its calling convention,
// and with it the size or the types of its parameters and its result, as far as
// the name says them. Names as the compilers write them: _f (cdecl), _f@N
// (stdcall, N bytes of parameters), @f@N (fastcall), f_ (Watcom's register
// convention), W?f... (Watcom C++), and MS C++ names, ?f@@YA... and the like.
#include <string>
#include <string_view>
#include <vector>

namespace kavro {

enum class SignatureForm {
    Typed,           // parameter and result types are known
    Sized,           // only the bytes of the parameters are known
    ConventionOnly,  // only the calling convention is known
    Unknown,         // the name says nothing Pascal can use
    NotCallable,     // a convention Delphi cannot call, or no routine at all
};

struct Parameter {
    std::string type;  // a Pascal type; empty for an untyped var parameter
    bool by_reference = false;
    std::string name;  // as the heading writes it; empty for ParamN
};

struct RoutineSignature {
    SignatureForm form = SignatureForm::Unknown;
    std::string convention;  // "cdecl", "stdcall" or "pascal"; empty when unknown
    std::vector<Parameter> parameters;
    std::string result;    // a Pascal type; empty for a procedure
    bool varargs = false;  // a C "..." after the parameters
    std::string note;      // what the name leaves open, or why it cannot be declared
};

// `name` is the name as the module spells it, without an import prefix.
RoutineSignature signature_of(std::string_view name);

// The Pascal types a signature may use, so that no routine or variable of the
// unit takes one of their names.
const std::vector<std::string_view>& signature_type_names();

}  // namespace kavro
