#include "engine/reports/report_node_content.h"

#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/text_format.h"
#include "engine/reports/report_tree.h"

namespace {

// Converts one text piece and appends it; false when it cannot be converted.
// Each piece gets a converter of its own, so no state is shared between
// threads or between pieces.
bool append_converted(growing_buffer& text, xmlChar* content) {
    size_t n = std::strlen(reinterpret_cast<const char*>(content));
    // Room for six bytes per input byte and a zero; a CP1251 character never
    // takes more bytes than its UTF-8 form, so the bound only guards the
    // 32-bit size from overflowing on a huge piece.
    uint64_t wanted = uint64_t{n} * 6 + 1;
    uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(wanted, UINT32_MAX));
    char* block = static_cast<char*>(allocate(size, "append_node_content"));
    std::memset(block, 0, size);

    iconv_t converter = iconv_open("CP1251", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        release(block);
        return false;
    }
    char* in = reinterpret_cast<char*>(content);
    size_t in_left = n;
    char* out = block;
    size_t out_left = size - 1;  // the last byte stays the terminating zero
    if (iconv(converter, &in, &in_left, &out, &out_left) == static_cast<size_t>(-1)) {
        release(block);
        iconv_close(converter);
        return false;
    }
    iconv_close(converter);
    // The converted piece is content, never a format.
    psprintf(text, "%s", block);
    release(block);
    return true;
}

}  // namespace

void append_node_content(growing_buffer& text, xmlNodePtr element) {
    for (xmlNodePtr child = element->children; child != nullptr; child = child->next) {
        if (!has_name(child, "text")) continue;
        // An element named "text" carries no content of its own.
        if (child->content == nullptr) return;
        if (!append_converted(text, child->content)) return;
    }
    psprintf(text, "\n");
}
