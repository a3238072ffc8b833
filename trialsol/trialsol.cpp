// A stand-alone program in the shape of a contestant's solution: it reads one
// unsigned 32-bit number, splits it into its decimal digits and searches,
// base by base from 2 upwards, for the base in which those digits read as a
// numeral have the number's own value, and prints that base.
//
// Since the digits' value grows with the base and equals the number in base
// 10, the answer is 2 for a single digit and 10 for every longer number.
// All powers used (bases 2 to 10, exponents 0 to 9) and all sums (never above
// the number) are exact in double precision.
#include <cmath>
#include <cstdint>
#include <iostream>

int main() {
    uint32_t n;
    unsigned count = 1;
    unsigned digits[10];

    // Input that does not start with an unsigned number is refused with no
    // output: otherwise the search would run on a value the input never held.
    // A minus sign is refused too, because the stream extraction of an
    // unsigned number would silently wrap "-1" to 4294967295.
    std::cin >> std::ws;
    if (std::cin.peek() == '-') return 1;
    if (!(std::cin >> n)) return 1;

    for (uint32_t t = n; t / 10 > 0; t /= 10) ++count;

    uint32_t t = n;
    for (unsigned i = 0; i < count; ++i) {
        digits[i] = t % 10;
        t /= 10;
    }

    uint32_t base = 2;
    uint32_t sum;
    do {
        sum = 0;
        for (unsigned k = 0; k < count; ++k)
            sum = static_cast<uint32_t>(digits[k] * std::pow(static_cast<double>(base), static_cast<double>(k)) + sum);
        if (sum == n) {
            std::cout << base << std::endl;
            return 0;
        }
        ++base;
    } while (sum <= n);
    return 0;
}
