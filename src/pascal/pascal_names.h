#pragma once
// Names as Pascal takes them: identifiers, the words Delphi and Free Pascal
// reserve, and the unit name a file name gives.
#include <string>
#include <string_view>

namespace kavro {

// A letter or underscore, then letters, digits and underscores (ASCII only).
bool is_identifier_text(std::string_view text);

// A word that Delphi or Free Pascal (in Delphi mode) reserves; compared without
// regard to ASCII case. Such a word is no identifier.
bool is_reserved_word(std::string_view text);

// An identifier that names a routine or variable only when escaped with "&" in
// front: a reserved word, or a directive that could be taken as one.
bool needs_escape(std::string_view identifier);

// The identifier as a declaration writes it: with "&" in front where it needs escape.
std::string escaped_identifier(std::string_view identifier);

// An identifier made of a C name: a character Pascal does not take becomes "_",
// and a leading digit gets "_" in front; an empty name is "anonymous".
std::string identifier_from(std::string_view c_name);

// The unit a file holds: its base name without the extension.
std::string unit_name_of(std::string_view path);

// Whether a file name is a Pascal source file's: it ends in ".pas" (any case).
bool is_pascal_file_name(std::string_view path);

// Whether a Pascal unit can be called so: an identifier that is no reserved word.
bool is_unit_name(std::string_view name);

// Pascal identifiers are compared without regard to ASCII case.
std::string folded(std::string_view identifier);

}  // namespace kavro
