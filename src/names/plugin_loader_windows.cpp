#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "names/plugin_loader.h"

namespace kavro {

// The library stays loaded for the rest of the run, also when it lacks the
// export. The export is looked up by its undecorated name, which a 32-bit
// library gives its __stdcall function through its module-definition file.
UndecorateNameFunction load_plugin_undecorator(const std::string& library) {
    if (library.empty()) return nullptr;
    // A library on a drive that is not ready fails the load instead of asking
    // the user at a dialog box.
    DWORD previous_mode = 0;
    const bool mode_set = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_mode) != 0;
    const HMODULE module = ::LoadLibraryA(library.c_str());
    if (mode_set) ::SetThreadErrorMode(previous_mode, nullptr);
    if (module == nullptr) return nullptr;
    const FARPROC found = ::GetProcAddress(module, "UndecorateName");
    if (found == nullptr) return nullptr;
    // GetProcAddress hands every export back as one generic function type.
    return reinterpret_cast<UndecorateNameFunction>(reinterpret_cast<void*>(found));
}

}  // namespace kavro
#endif
