// A deliberately wrong solution of "Sum of Two", for end-to-end tests: it adds
// the absolute values, so it passes the demo tests 1, 2 and 4 (no negative
// numbers) and fails tests 3 and 5.
#include <cstdlib>
#include <iostream>

int main() {
    long long a = 0, b = 0;
    std::cin >> a >> b;
    std::cout << std::llabs(a) + std::llabs(b) << "\n";
    return 0;
}
