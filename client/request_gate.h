#pragma once
// Whether the window may send a request now. While the server is closed for
// maintenance, after the contest is over and while the server closes the
// connection, the main window's controls are disabled and nothing is sent:
// a request made then would reach a server that has forgotten the user, and
// be lost. A dialog opened before and answered meanwhile sends nothing
// either, and says why. Window thread only.

// Requests stop. why says so to the contestant (the sentence of the box
// that told it, where there was one); a text that lasts as long as the
// program.
void stop_requests(const char* why);
// Requests may be sent again.
void allow_requests();
// True while requests may be sent. Otherwise shows a box of not_done and,
// on the next line, why requests stopped, and gives false.
bool requests_allowed(const char* not_done);
