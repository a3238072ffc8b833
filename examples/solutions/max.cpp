// Reference solution of the demo problem "Maximum".
#include <iostream>

int main() {
    int n = 0;
    std::cin >> n;
    long long best = 0;
    for (int i = 0; i < n; ++i) {
        long long x = 0;
        std::cin >> x;
        if (i == 0 || x > best) best = x;
    }
    std::cout << best << "\n";
    return 0;
}
