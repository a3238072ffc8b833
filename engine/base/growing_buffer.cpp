#include "engine/base/growing_buffer.h"

#include <algorithm>
#include <cstring>

#include "engine/base/memory.h"

void append_bytes(growing_buffer& buffer, const void* bytes, int32_t size, const char* caller) {
    // Grows also when the bytes would fill the block exactly, so that there
    // is always room for append_text's terminating zero.
    if (int64_t{buffer.length} + size >= buffer.capacity) {
        int64_t capacity = int64_t{buffer.capacity} + std::max<int32_t>(size, 1024);
        // Past 2 GiB the size no longer fits: that is exhaustion too.
        int32_t wanted = capacity > INT32_MAX ? -1 : static_cast<int32_t>(capacity);
        buffer.data = static_cast<char*>(reallocate(buffer.data, wanted, caller));
        buffer.capacity = wanted;
    }
    if (size > 0) std::memcpy(buffer.data + buffer.length, bytes, static_cast<size_t>(size));
    buffer.length += size;
}

void append_text(growing_buffer& buffer, const char* text, const char* caller) {
    append_bytes(buffer, text, static_cast<int32_t>(std::strlen(text)) + 1, caller);
    buffer.length -= 1;
}
