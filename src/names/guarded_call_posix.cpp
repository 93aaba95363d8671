#if !defined(_WIN32)
#include "names/guarded_call.h"

namespace kavro {

std::uint32_t call_plugin_guarded(UndecorateNameFunction function, const unsigned char* input_name,
                                  unsigned char* output_name, std::uint32_t keep_leading,
                                  std::uint32_t keep_end) {
    return function(input_name, output_name, keep_leading, keep_end);
}

}  // namespace kavro
#endif
