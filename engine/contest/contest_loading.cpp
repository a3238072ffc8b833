/*
 * Runs the start-up loaders of the steps table in table order, logging each title and then "ok" or
 * "failed" on the same line.
 */
#include "engine/contest/contest_loading.h"

#include "engine/base/logs.h"
#include "engine/contest/kept_sources.h"
#include "engine/contest/list_files.h"
#include "engine/contest/options_file.h"
#include "engine/contest/results_file.h"

namespace {

struct loading_step {
    const char* title;
    bool (*loader)();
};

const loading_step steps[] = {
    {"Loading options...", load_options}, {"Loading groups...", reload_groups},
    {"Loading users...", reload_users},   {"Loading problems...", reload_problems},
    {"Loading results...", load_results}, {"Loading submitted files information...", scan_submitted_files_directory},
};

}  // namespace

bool load_contest_info() {
    for (const loading_step& step : steps) {
        log_message("%s", step.title);
        // The first failing loader ends the load, and the steps after it are never run.
        if (!step.loader()) {
            log_message("failed\n");
            return false;
        }
        log_message("ok\n");
    }
    return true;
}
