#pragma once
// After a failed save of the results file, the file is written again once a
// second until it holds every attempt: an attempt recorded while the disk
// was full reaches the file as soon as there is room, without waiting for
// the next submission to rewrite it.

// The thread body; it never returns.
[[noreturn]] void results_retry_thread();
