#pragma once
// Test-only control of the maintenance switch. When CONTEST_TEST_CONTROL
// names a FIFO, each line "close" or "open" read from it clicks the console's
// "Open" menu item on the window thread, just as the operator would, when
// the item's check mark differs from the wanted state; the line "check"
// clicks "Check Solutions"; the line "attempts" opens the attempts window,
// which the menu does not offer. Without the variable nothing of this runs.

// Starts the thread that reads the FIFO; call it once the windows exist.
void start_test_control();
