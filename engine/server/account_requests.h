#pragma once
// The requests of a logged-in contestant other than the submission: the
// problems list, a problem's description document and the password change.
// All run under data_lock, taken by their callers. Each answers a
// connection without a user as engine/server/request_context.h says.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/contest/solved_flags.h"
#include "engine/server/request_context.h"

// The connection's user's msg_problems_list: the existing problems of the
// user's group in index order, each with whether the user solved it (never,
// for a participant while the option personal is on). The result of the
// write; a connection without a user is sent nothing, and the result is
// true.
bool send_problem_descriptions(request_context& context, std::span<const uint8_t> payload);
// The same for a user, with the solved flags found beforehand, as the
// problems update pass does once for all its users; nothing is logged.
bool send_problem_descriptions(const connection& link, int32_t user_index, const solved_flags& solved);
// The msg_problems_list payload that those send (user_index names a user).
std::vector<uint8_t> problems_list_payload(int32_t user_index, const solved_flags& solved);

// Sends the first of "description.doc", "description.rtf",
// "description.txt" found in the problem's directory, or an error text.
// False only for a problem index outside the problems list (or missing).
bool process_description_request(request_context& context, std::span<const uint8_t> payload);
// One document as msg_description_file under its bare file name; a failed
// read is answered with an error text, a failed write is not reported.
void send_description(const connection& link, char* path);
void send_description_error(const connection& link, const char* text);
// Cuts, in place, everything up to the last '/' and then up to the last '\'.
void strip_directory(char* path);

// Replaces the user's password when the current one is right and rewrites
// ".users"; answers msg_password_changed or msg_password_wrong. A password
// that ".users" cannot take (the file cannot be rewritten) is refused, and
// the old one stays, in memory as in the file. The result of the write.
bool process_password_change_request(request_context& context, std::span<const uint8_t> payload);

// Whether a password can be kept in ".users", where the fields of a line are
// separated by blanks and every user has one line: no blank, tab, line end
// or other control character.
bool password_fits_users_file(const char* password);
