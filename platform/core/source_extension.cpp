#include "platform/core/source_extension.h"

namespace platform {

std::string extension_key(std::string_view extension) {
    std::string key(extension);
    // Only ASCII: the locale must not decide what a file is called.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

}  // namespace platform
