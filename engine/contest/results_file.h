#pragma once
// The results file named by the option results_file: the attempts as
// records "%d %d %lf %d %d %d %d" (user, problem, time of day, preliminary,
// normal, tests passed, points), one to a line.
#include <mutex>
#include <string>

#include "engine/contest/model.h"

// Adds an attempt per record (engine/contest/results_records.h). Lines that
// are no part of a whole record are skipped, each with a line in
// ".messages", and the whole file is kept in "backup/results/" before a
// rewrite of the results can drop them. False when the file cannot be
// opened, and when such a file cannot be kept aside: then no attempt is
// added, and the file must not be rewritten.
bool load_results();
// Appends the attempt's record as "%d %d %lf %d %d %d %d\n" writes it in the
// "C" locale, without printf: the time has a decimal point whatever the
// process's locale.
void append_results_line(std::string& out, const attempt& a);
// Rewrites the results file from the attempts list; false (with a line in
// ".messages") when it cannot be written, the old file then being intact.
bool save_results();
// The same in two steps, so that the file's syncs need not hold data_lock:
// the contents are taken with data_lock held, and written afterwards without
// it. Writes of the file keep the order in which their contents were taken:
// the snapshot holds the file's write turn until it is written.
struct results_snapshot {
    bool named = false;  // a results file is set
    std::string path;
    std::string content;
    std::unique_lock<std::mutex> turn;
};
results_snapshot snapshot_results();
bool save_results_snapshot(results_snapshot snapshot);
// False from a failed save_results until the next write of the results file
// succeeds: the attempts in memory are then not all on disk.
bool results_saved();
// After a failed save, writes the results file again (without a line for a
// failure, which was logged already); one line in ".messages" once it
// succeeds. True when the file now holds every attempt. Call with data_lock
// held, like every writer of the file.
bool retry_results_save();
// Switches to another results file under data_lock: the attempts are written
// to the current file, dropped, and read from path. When the current results
// cannot be written, nothing changes and the result is false, unless the list
// is empty because the current file could not be read: then there is nothing
// to lose, and the switch goes on. When path holds lines that are no part of
// a record and it cannot be kept aside, nothing changes either (false).
bool reload_results(const char* path);
// Appends the results file file_name to ".results" after one LF byte; false
// when either file cannot be read or ".results" cannot be written.
bool append_results(const char* file_name);
