/*
 * Holds the problems as a singly linked list of heap nodes: add_problem appends in arrival order,
 * free_problems_list releases every node and its title, and get_problem_id walks from the head to
 * a position.
 */
#include "client/problems_list.h"

#include <cstdlib>
#include <cstring>

#include "client/safe_alloc.h"

problem_node* problems_list = nullptr;

void add_problem(const char* title, int32_t id, int32_t solved) {
    auto* node = static_cast<problem_node*>(safe_malloc(sizeof(problem_node)));
    size_t size = std::strlen(title) + 1;
    node->title = static_cast<char*>(safe_malloc(size));
    std::memcpy(node->title, title, size);
    node->id = id;
    node->solved = solved;
    node->next = nullptr;

    if (!problems_list) {
        problems_list = node;
        return;
    }
    // No tail pointer is kept, so each append walks the whole list.
    problem_node* last = problems_list;
    while (last->next) last = last->next;
    last->next = node;
}

void free_problems_list() {
    problem_node* node = problems_list;
    while (node) {
        problem_node* next = node->next;
        std::free(node->title);
        std::free(node);
        node = next;
    }
    // Reset so that the next add_problem starts a new list.
    problems_list = nullptr;
}

int32_t get_problem_id(int position) {
    if (position < 0) return -1;
    int k = 0;
    for (problem_node* node = problems_list; node; node = node->next, ++k)
        if (k == position) return node->id;
    return -1;
}
