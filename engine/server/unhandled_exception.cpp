/*
 * Logs the text, then _exit ends the process, skipping atexit handlers and destructors.
 */
#include "engine/server/unhandled_exception.h"

#include <unistd.h>

#include "engine/base/logs.h"

void end_server_after_exception(const std::string& log_text) {
    log_message("%s", log_text.c_str());
    finish_log_line();
    _exit(unhandled_exception_exit_code);
}
