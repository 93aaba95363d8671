#pragma once
// Loads the user's undecorator library named by /UU and finds its export
// UndecorateName. A failed load or lookup gives nullptr and reports nothing.
#include <string>

#include "names/undecorator.h"

namespace kavro {

UndecorateNameFunction load_plugin_undecorator(const std::string& library);

}  // namespace kavro
