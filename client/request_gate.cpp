/*
 * Keeps one shared reason pointer: stop_requests sets it, allow_requests clears it, and
 * requests_allowed tests it.
 */
#include "client/request_gate.h"

#include <string>

#include "client/client_boxes.h"

namespace {

// Null while requests may be sent.
const char* stopped_because = nullptr;

}  // namespace

void stop_requests(const char* why) {
    // A later stop replaces the earlier reason.
    stopped_because = why;
}

void allow_requests() {
    stopped_because = nullptr;
}

bool requests_allowed(const char* not_done) {
    if (!stopped_because) return true;
    warning_box((std::string(not_done) + "\n" + stopped_because).c_str(), box_caption);
    return false;
}
