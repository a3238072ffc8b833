#pragma once
// The submission of a solution (msg_submit): acknowledged, stored as a
// temporary file under "files/", judged by the checker, recorded as an
// attempt, kept when wanted, and answered with the rendered checker report.
// The connection thread calls the handler without data_lock.
#include <cstdint>
#include <span>

#include "engine/server/request_context.h"

// A bound on what one submission may put on the server's disk: the source
// under test and its kept copy. A contest solution is far smaller.
inline constexpr uint32_t max_source_bytes = 256 * 1024;

// A cut request (the context's cut) holds only its first bytes, its fields
// and extension, the request being too long to be read whole: it is
// answered as a source too large. False only when the connection is to end:
// a malformed request, an invalid problem index or a failed send of the
// final report. A connection without a user (-1, or an index that names no
// user) gets the acknowledgement and a refusal, and nothing is judged or
// stored. Whatever the result, the state-change event is set afterwards:
// the console hears of every submission.
bool process_submit_request(request_context& context, std::span<const uint8_t> payload);

// One msg_text (code 259, the text and its zero); the result of the write.
bool send_submit_reply(const connection& link, const char* text);

// Renders the report at report_path for the user and sends it as one
// msg_text: detail 2 with points for group 0, otherwise the option
// report_detail, with the points line left out for group 1 while personal
// is on. A report that cannot be rendered is replaced by "Failed to load the
// checker report.\n". The result of the write.
bool send_checker_report(const connection& link, int32_t user_index, const char* report_path);

// At start-up, before the kept sources are scanned: removes each source under
// test ("files/USER-PROBLEM-temp.EXT") that a judgement killed with the server
// left behind, with one line in ".messages" for each.
void remove_interrupted_submissions();
