#pragma once
// The submission of a solution (msg_submit). The connection thread calls the
// handler without data_lock, only for a connection that has a user, and sets
// the state-change event afterwards whatever the result.
#include <cstddef>
#include <cstdint>

// payload is the whole request as read_socket gave it, message code
// included. False only when the connection is to end: a malformed request,
// an invalid problem index or a failed send of the final report.
bool process_submit_request(int32_t socket, int32_t user_index, const uint8_t* payload, size_t length);
