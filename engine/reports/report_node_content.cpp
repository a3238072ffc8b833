#include "engine/reports/report_node_content.h"

#include <cstring>
#include <string>

#include "engine/base/text_format.h"
#include "engine/reports/report_tree.h"
#include "platform/core/cp1251_codec.h"

namespace {

// Converts one text piece and appends it; false when it cannot be converted.
bool append_converted(growing_buffer& text, xmlChar* content) {
    const char* piece = reinterpret_cast<const char*>(content);
    std::string converted;
    if (!platform::utf8_to_cp1251(std::string_view(piece, std::strlen(piece)), converted)) return false;
    // The converted piece is content, never a format.
    psprintf(text, "%s", converted.c_str());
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
