/*
 * The interface of a KAVRO undecorator plug-in.
 *
 * KAVRO passes every external, public, communal and export name that no
 * name-change option replaced to one undecorator. The option /UU<library> loads
 * a shared library (a DLL on Windows) and, when it exports UndecorateName, that
 * function replaces the built-in undecorator for the rest of the run. A library
 * that cannot be loaded, or that lacks the export, changes nothing.
 *
 * Buffers (both belong to KAVRO and are valid only during the call):
 *   input_name   a counted name: one length byte (0 to 255), then that many
 *                bytes, no terminator. The name exactly as the object module
 *                holds it. Read it only; do not read past its last byte.
 *   output_name  where the result goes, as a counted name of the same form. At
 *                least 256 bytes are writable there, so the result may hold up
 *                to 255 characters. Write nothing else anywhere.
 *
 * Flags: keep_leading is 1 when /U_* was given (keep a leading underscore),
 * keep_end is 1 when /U*_ was given (keep a trailing underscore); else 0.
 *
 * Result: bit 0 is the import-name result. Return 1 when the input is the name
 * of an import pointer (it begins with "__imp_") and that prefix has been
 * removed from the output, else 0. KAVRO ignores every other bit.
 *
 * The function is called once per name, in the order of the module's records,
 * from one thread. A fault inside it ends the run with KAVRO's invalid-input
 * message, and no output file is written.
 *
 * Calling convention and export: __stdcall on 32-bit Windows, the platform's C
 * calling convention everywhere else; C linkage. The export must be named
 * exactly "UndecorateName". On 32-bit Windows a __stdcall function is decorated
 * by the compiler as _UndecorateName@16, so list it in a module-definition file
 * ("EXPORTS UndecorateName") to export it under its plain name.
 */
#ifndef KAVRO_UNDECORATE_NAME_H
#define KAVRO_UNDECORATE_NAME_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define KAVRO_UNDECORATOR_CALL __stdcall
#else
#define KAVRO_UNDECORATOR_CALL
#endif

#if defined(_WIN32)
#define KAVRO_UNDECORATOR_EXPORT __declspec(dllexport)
#elif defined(__GNUC__)
#define KAVRO_UNDECORATOR_EXPORT __attribute__((visibility("default")))
#else
#define KAVRO_UNDECORATOR_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The type of UndecorateName, for code that loads it by name. */
typedef uint32_t(KAVRO_UNDECORATOR_CALL* kavro_undecorate_name_function)(
    const unsigned char* input_name, unsigned char* output_name, uint32_t keep_leading,
    uint32_t keep_end);

/* Defined by the plug-in. */
KAVRO_UNDECORATOR_EXPORT uint32_t KAVRO_UNDECORATOR_CALL UndecorateName(
    const unsigned char* input_name, unsigned char* output_name, uint32_t keep_leading,
    uint32_t keep_end);

#ifdef __cplusplus
}
#endif

#endif /* KAVRO_UNDECORATE_NAME_H */
