// An example undecorator plug-in for KAVRO (load it with /UU<path>).
//
// It reports and removes the import-pointer prefix "__imp_", drops one leading
// underscore (unless /U_* asked to keep it) and upper-cases the rest, so that
// "__imp__MessageBoxA@16" becomes "MESSAGEBOXA@16" with the import-name result 1.
#include <kavro/undecorate_name.h>

#include <cstring>

namespace {

constexpr char kImportPrefix[] = "__imp_";
constexpr unsigned kImportPrefixLength = sizeof kImportPrefix - 1;

unsigned char upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

}  // namespace

extern "C" KAVRO_UNDECORATOR_EXPORT uint32_t KAVRO_UNDECORATOR_CALL UndecorateName(
    const unsigned char* input_name, unsigned char* output_name, uint32_t keep_leading,
    uint32_t /*keep_end*/) {
    const unsigned char* chars = input_name + 1;
    unsigned length = input_name[0];
    uint32_t import_name = 0;

    if (length >= kImportPrefixLength && std::memcmp(chars, kImportPrefix, kImportPrefixLength) == 0) {
        chars += kImportPrefixLength;
        length -= kImportPrefixLength;
        import_name = 1;
    }
    if (length > 0 && chars[0] == '_' && keep_leading == 0) {
        ++chars;
        --length;
    }
    // The result is never longer than the input, so it fits the 256 bytes of room.
    output_name[0] = static_cast<unsigned char>(length);
    for (unsigned i = 0; i < length; ++i) output_name[i + 1] = upper(chars[i]);
    return import_name;
}
