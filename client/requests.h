#pragma once
// The client's requests. Each builder lays out one payload, sends it as one
// packet on the given connection and reports success; the login builders and
// submit_solution show their own boxes, the callers of the others report a
// false result themselves.
#include <cstdio>

bool send_login_request(int connection);
bool send_relogin_request(int connection);
// Sends the file at path as a solution of the problem at the given position
// of the problems list.
bool submit_solution(int connection, const char* path, int position);
// The box that refuses a source whose name has no usable extension.
extern const char* const extension_box;
bool request_problem_descriptions(int connection, int position);
bool send_chpass_request(int connection, const char* current_password, const char* new_password);

// Size of an open file in bytes, negative on failure; the file is left at
// its start.
long get_file_size(FILE* file);
