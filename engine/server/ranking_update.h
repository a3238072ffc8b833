#pragma once
// The ranking update thread's pass (engine/server/update_threads.h runs it
// on every wake-up): every logged-in user gets the brief ranking table of its
// own group, or, while the option send_rankings is off and the user is not of
// group 0, msg_hide_ranking.
#include <cstdint>

#include "engine/server/connection.h"

// One pass, taking and leaving data_lock itself.
void ranking_update_pass();

// msg_hide_ranking (the code 266 alone) to one connection; the result of the
// write.
bool send_close_ranking_request(const connection& link);
