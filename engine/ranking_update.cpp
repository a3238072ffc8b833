#include "engine/update_threads.h"

// The ranking pass is not written yet: a wake-up of the ranking update thread
// sends nothing.
void ranking_update_pass() {}
