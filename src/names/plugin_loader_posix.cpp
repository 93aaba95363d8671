#if !defined(_WIN32)
#include <dlfcn.h>

#include "names/plugin_loader.h"

namespace kavro {

UndecorateNameFunction load_plugin_undecorator(const std::string& library) {
    // RTLD_NOW resolves the library's own symbols at load time, so a broken
    // plug-in fails here, silently, instead of in the middle of the record loop.
    // A bare name goes through the platform's library search.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    // The library stays loaded for the rest of the process, with or without the
    // export; no later code unloads it.
    void* symbol = dlsym(handle, "UndecorateName");
    if (symbol == nullptr) return nullptr;
    return reinterpret_cast<UndecorateNameFunction>(symbol);
}

}  // namespace kavro
#endif
