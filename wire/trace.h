#pragma once
// Trace lines of the framing. The server installs its log writer so that the
// lines land in ".messages"; the client installs nothing and stays silent.
// One code path serves both programs.
#include <cstdint>

namespace wire {

// The shape of the server's log writer, so it can be installed as it is.
typedef int32_t (*trace_function)(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Installs the process-wide trace writer; null (the default) writes nothing.
void set_trace(trace_function writer);

// The installed writer, or null.
trace_function current_trace();

}  // namespace wire
