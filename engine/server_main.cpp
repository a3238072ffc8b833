/*
 * Only prints a not-built notice and exits with status 0.
 */
#include <cstdio>

int main() {
    std::puts("The contest server is not built yet.");
    return 0;
}
