#pragma once
// The start-up load of the whole contest, with one "Loading ...ok" or
// "Loading ...failed" line per step in ".messages".

// Options, groups, users, problems, results, then the kept sources; the first
// failing step stops the load with false.
bool load_contest_info();
