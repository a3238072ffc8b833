#include "client/host_name.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "client/safe_alloc.h"

bool get_host_name(char** buffer, int* length) {
    char* name = nullptr;
    size_t capacity = 256;
    for (;;) {
        name = static_cast<char*>(safe_realloc(name, capacity));
        int result = gethostname(name, capacity);
        if (result == 0 && std::memchr(name, 0, capacity)) {
            *buffer = name;
            *length = static_cast<int>(std::strlen(name));
            return true;
        }
        // A name that does not fit the buffer (cut short, or refused as too
        // long): grow the buffer and ask again.
        if (result != 0 && errno != ENAMETOOLONG && errno != EINVAL) {
            std::free(name);
            return false;
        }
        capacity += 256;
    }
}
