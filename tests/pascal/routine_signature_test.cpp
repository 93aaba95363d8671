// What decorated names say of the routines they name.
#include "pascal/routine_signature.h"

#include <gtest/gtest.h>

#include <string>

namespace kavro::test {
namespace {

// Tables of decorated names go through signature_of, and described flattens each result into one
// line of text that is compared with the expected line. form_name supplies the leading words; the
// convention, parameter list and result follow where they apply, so a single string comparison
// checks several fields at once. The first test holds C-style names, which yield at most a
// convention and a parameter size, and the second holds names that start with a question mark,
// which can yield full types.
const char* form_name(SignatureForm form) {
    switch (form) {
        case SignatureForm::Typed: return "typed";
        case SignatureForm::Sized: return "sized";
        case SignatureForm::ConventionOnly: return "convention";
        case SignatureForm::Unknown: return "unknown";
        case SignatureForm::NotCallable: return "not callable";
    }
    // Reached only for a value outside the listed enumerators. No expected text starts with "?",
    // so such a case fails.
    return "?";
}

// "typed cdecl (Integer, var PAnsiChar, ...): Double" and the like.
std::string described(const RoutineSignature& signature) {
    std::string text = form_name(signature.form);
    // Added for whatever form carries one, so a bare "unknown" or "not callable" in the tables
    // also asserts that the convention was left empty.
    if (!signature.convention.empty()) text += " " + signature.convention;
    // The other forms end here, so parameters or a result left in them would not show in the text.
    if (signature.form != SignatureForm::Typed && signature.form != SignatureForm::Sized)
        return text;
    text += " (";
    for (std::size_t i = 0; i < signature.parameters.size(); ++i) {
        if (i > 0) text += ", ";
        if (signature.parameters[i].by_reference) text += "var ";
        text += signature.parameters[i].type.empty() ? "untyped" : signature.parameters[i].type;
    }
    if (signature.varargs) text += ", ...";
    text += ")";
    // A procedure has an empty result and gets no colon, as in "typed cdecl ()".
    if (!signature.result.empty()) text += ": " + signature.result;
    return text;
}

// The number after the @ counts parameter bytes: 8 gives 8 / 4 = 2 Cardinals and 0 an empty list,
// while 6 leaves just the convention. Cardinal stands for a 4-byte slot here, as the name does not
// tell the real type.
TEST(RoutineSignature, CNamesGiveTheConventionAndParameterBytes) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"_f", "convention cdecl"},
        {"_f@8", "sized stdcall (Cardinal, Cardinal)"},
        {"_f@0", "sized stdcall ()"},
        {"_f@6", "convention stdcall"},  // not whole 4-byte values
        {"_f@x", "unknown"},
        {"_f$g", "unknown"},
        {"@f@8", "not callable"},  // fastcall
        {"f_", "not callable"},    // Watcom's register convention
        {"W?f$n()v", "not callable"},
        {"f", "unknown"},
        {"_", "unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(described(signature_of(c.name)), c.expected) << c.name;
}

// In "?f@@YAHPBDZZ", YA is cdecl, H the Integer result, PBD the PAnsiChar parameter, the first Z
// the ellipsis and the last Z the end. An X in place of the parameters means there are none, and
// no @ closes that list. One structure passed by value reduces the whole signature to its
// convention, whereas a pointer to a structure is still typed, as Pointer.
TEST(RoutineSignature, MsCppNamesGiveTheTypes) {
    const struct {
        const char* name;
        const char* expected;
    } cases[] = {
        {"?f@@YAXXZ", "typed cdecl ()"},
        {"?f@@YGHH@Z", "typed stdcall (Integer): Integer"},
        {"?f@@YCXH@Z", "typed pascal (Integer)"},
        {"?f@@YAHPBDZZ", "typed cdecl (PAnsiChar, ...): Integer"},
        {"?f@@YANNM@Z", "typed cdecl (Double, Single): Double"},
        {"?f@@YAXCDEFGIJKO@Z",
         "typed cdecl (ShortInt, AnsiChar, Byte, SmallInt, Word, Cardinal, Integer, Cardinal, "
         "Double)"},
        {"?f@@YA_N_J_K_W_E@Z", "typed cdecl (Int64, UInt64, WideChar, Byte): Boolean"},
        {"?f@@YAXPAXPBXQAH@Z", "typed cdecl (Pointer, Pointer, PInteger)"},
        {"?f@@YAXPAPADPA_WPAN@Z", "typed cdecl (PPAnsiChar, PWideChar, PDouble)"},
        {"?f@@YAXPAD0@Z", "typed cdecl (PAnsiChar, PAnsiChar)"},  // a back reference
        // One-code types (H) take no number; PAD is 0, PBD 1.
        {"?f@@YAXHPADPBD1@Z", "typed cdecl (Integer, PAnsiChar, PAnsiChar, PAnsiChar)"},
        {"?f@@YAXAAHABN@Z", "typed cdecl (var Integer, var Double)"},
        {"?f@@YAXAAX@Z", "typed cdecl (var untyped)"},
        {"?f@@YAXAAUs@@@Z", "typed cdecl (var untyped)"},
        {"?f@@YAXPAUs@@PAVc@ns@@@Z", "typed cdecl (Pointer, Pointer)"},
        {"?f@@YAXW4e@@@Z", "typed cdecl (Integer)"},
        {"?f@@YAXP6AHH@Z@Z", "typed cdecl (Pointer)"},  // a function pointer
        {"?f@ns@@YAXXZ", "typed cdecl ()"},
        {"?f@C@@SAXXZ", "typed cdecl ()"},       // a static member function
        {"?f@@YAXUs@@@Z", "convention cdecl"},   // a structure by value
        {"?f@@YA?AUs@@XZ", "convention cdecl"},  // returned by value
        {"?f@C@@QAEXXZ", "not callable"},        // a method
        {"??0C@@QAE@XZ", "not callable"},        // a constructor
        {"?x@@3HA", "not callable"},             // a variable
        {"?f@@YIXH@Z", "not callable"},          // fastcall
        {"?f@@YEXH@Z", "not callable"},          // thiscall
        {"?f@@YAXH", "unknown"},                 // no end
        {"?f@@YAXHQ@Z", "unknown"},
        {"?f@@YAX9@Z", "unknown"},       // a back reference to nothing
        {"?f@@YAXH@ZZ", "unknown"},      // more after the end
        {"?f@?$t@H@@YAXXZ", "unknown"},  // a template scope
        {"?", "unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(described(signature_of(c.name)), c.expected) << c.name;
}

}  // namespace
}  // namespace kavro::test
