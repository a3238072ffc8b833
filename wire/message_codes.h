#pragma once
// Message codes: every payload begins with one of these as a 32-bit
// little-endian number.
#include <cstdint>

namespace wire {

// Client to server.
inline constexpr uint32_t msg_login = 0;
inline constexpr uint32_t msg_relogin = 2;
inline constexpr uint32_t msg_problems_request = 3;
inline constexpr uint32_t msg_submit = 4;
inline constexpr uint32_t msg_change_password = 5;
inline constexpr uint32_t msg_description_request = 6;

// Server to client.
inline constexpr uint32_t msg_login_accepted = 256;
inline constexpr uint32_t msg_login_refused = 257;
inline constexpr uint32_t msg_text = 259;
inline constexpr uint32_t msg_password_changed = 260;
inline constexpr uint32_t msg_password_wrong = 261;
inline constexpr uint32_t msg_description_file = 262;
inline constexpr uint32_t msg_description_error = 263;
inline constexpr uint32_t msg_problems_list = 264;
inline constexpr uint32_t msg_ranking = 265;
inline constexpr uint32_t msg_hide_ranking = 266;
inline constexpr uint32_t msg_contest_over = 267;
inline constexpr uint32_t msg_server_closed = 269;
inline constexpr uint32_t msg_server_opened = 270;
inline constexpr uint32_t msg_connection_closing = 271;

// Login refusal reasons, the int32 of msg_login_refused.
inline constexpr int32_t refuse_bad_version = 0;
inline constexpr int32_t refuse_unknown_login = 1;
inline constexpr int32_t refuse_user_removed = 2;
inline constexpr int32_t refuse_bad_password = 3;
inline constexpr int32_t refuse_server_closed = 4;
inline constexpr int32_t refuse_not_started = 5;
inline constexpr int32_t refuse_contest_over = 6;
inline constexpr int32_t refuse_already_logged_in = 7;

// The word a login request carries; any other value is refused.
inline constexpr uint32_t protocol_version = 0x63686B06;

}  // namespace wire
