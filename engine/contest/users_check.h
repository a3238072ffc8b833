#pragma once
// The start-up check of the users: a negative group id, then duplicate login
// names among existing users. Only the first finding is shown, in a warning
// box; the result is false when there was one. Loading goes on either way.
bool check_users();
