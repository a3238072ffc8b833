#pragma once
// The login and the relogin after a maintenance closing. The handlers run
// under data_lock, taken by the connection thread.
#include <cstdint>
#include <span>

#include "engine/server/request_context.h"

// msg_login_accepted (code 256, then 0) or msg_login_refused (code 257, then
// the reason); the result of the write.
bool send_login_reply(const connection& link, bool accepted, int32_t reason);

// True when the login was accepted and registered. The context's
// user_index receives the user found for the login name (-1 when none);
// its password_right is set once the password proved right, so that a
// refusal after it (the server closed, outside the contest's hours, already
// logged in) is known for no guess.
bool process_login_request(request_context& context, std::span<const uint8_t> payload);

// True when the connection's registry entry was rebound to the user: only
// for the login name that the connection's login was accepted with.
bool process_relogin_request(request_context& context, std::span<const uint8_t> payload);

// The login window of the contest's participants (group 1). The clock's
// time is its minute of the day, the seconds ignored; the option times are
// day numbers whose fraction is the time of day, kept with six decimals (a
// step of 0.0864 s), each taken to the nearest whole second, so that the
// six-decimal form of 10:17 (0.428472) still means 10:17:00, and an end of
// 12:00:40 is passed at 12:01. A minute equal to the start or the end is
// inside.
enum class login_window { inside, not_started, over };
login_window check_login_window(int32_t minute_of_day, double start_time, double end_time);
// Whether that minute of the day lies after end_time's time of day: the
// contest is over then, for logins and submissions alike.
bool after_contest_end(int32_t minute_of_day, double end_time);
// The local clock's minute of the day, seconds ignored.
int32_t current_minute_of_day();
