#pragma once
// The window changes that the client thread asks for: each runs on the
// window thread (run_on_window_thread) and takes what it shows as its
// arguments. Each does nothing when its window is gone.
#include <string>
#include <vector>

#include "wire/replies.h"

void show_connected();
void show_logged_in();
void close_progress();
void hide_progress();
void terminate_application();
// text: the server's text answer, in the system's encoding.
void show_report(const std::string& text);
// Shows the Ranking page with the table; a table without columns is left
// unshown.
void show_ranking_page(const wire::ranking_table& table);
void hide_ranking_page();
// The four controls are disabled and no request is sent until the server
// opens again; why tells the contestant so (request_gate.h).
void disable_controls(const char* why);
// After the server has opened again: the controls come back, the list is
// emptied and the login and the problems are asked for again.
void resume_after_maintenance();
// Takes in the received problems and refills the main window's list.
void rebuild_problems_list(const std::vector<wire::problem_entry>& problems);
