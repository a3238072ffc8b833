/*
 * Gives out the console's one teller, built on its first use.
 */
#include "console/contest_changes.h"

contest_changes& contest_changes::teller() {
    static contest_changes one;
    return one;
}
