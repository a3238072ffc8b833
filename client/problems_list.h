#pragma once
// The contestant's problems as the last problems list gave them, in the
// server's order: position k is item k of the main window's list box.
// Only the window thread changes it.
#include <cstdint>

struct problem_node {
    char* title;  // own zero-terminated copy
    int32_t id;   // the server's index, sent back with requests
    int32_t solved;
    problem_node* next;
};

extern problem_node* problems_list;

void add_problem(const char* title, int32_t id, int32_t solved);
void free_problems_list();
// The id at a list position counted from 0; -1 past the end or below 0.
int32_t get_problem_id(int position);
