/*
 * An example undecorator plug-in for KAVRO (load it with /UU<path>).
 *
 * It reports and removes the import-pointer prefix "__imp_", drops one leading
 * underscore (unless /U_* asked to keep it) and upper-cases the rest, so that
 * "__imp__MessageBoxA@16" becomes "MESSAGEBOXA@16" with the import-name result 1.
 */
#include <kavro/undecorate_name.h>

static const char import_prefix[] = "__imp_";
#define IMPORT_PREFIX_LENGTH 6u

static int has_import_prefix(const unsigned char* chars, unsigned length) {
    unsigned i;
    if (length < IMPORT_PREFIX_LENGTH) return 0;
    for (i = 0; i < IMPORT_PREFIX_LENGTH; ++i)
        if (chars[i] != (unsigned char)import_prefix[i]) return 0;
    return 1;
}

KAVRO_UNDECORATOR_EXPORT uint32_t KAVRO_UNDECORATOR_CALL UndecorateName(
    const unsigned char* input_name, unsigned char* output_name, uint32_t keep_leading,
    uint32_t keep_end) {
    const unsigned char* chars = input_name + 1;
    unsigned length = input_name[0];
    uint32_t import_name = 0;
    unsigned i;
    (void)keep_end;

    if (has_import_prefix(chars, length)) {
        chars += IMPORT_PREFIX_LENGTH;
        length -= IMPORT_PREFIX_LENGTH;
        import_name = 1;
    }
    if (length > 0 && chars[0] == '_' && !keep_leading) {
        ++chars;
        --length;
    }
    /* The result never grows here, so it fits the 256 bytes KAVRO provides. */
    output_name[0] = (unsigned char)length;
    for (i = 0; i < length; ++i) {
        unsigned char c = chars[i];
        output_name[i + 1] = (c >= 'a' && c <= 'z') ? (unsigned char)(c - 'a' + 'A') : c;
    }
    return import_name;
}
