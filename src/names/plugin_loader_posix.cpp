#if !defined(_WIN32)
#include "names/plugin_loader.h"

namespace kavro {

UndecorateNameFunction load_plugin_undecorator(const std::string&) { return nullptr; }

}  // namespace kavro
#endif
