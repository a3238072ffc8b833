#include <cstdio>

int main() {
    std::puts("The contest client is not built yet.");
    return 0;
}
