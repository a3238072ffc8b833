#pragma once
// Where the checkers that the server starts make their scratch folders: a
// folder of the server's own, so that what a judgement killed with the server
// left there is found and removed at the next start. It lies in the folder
// for temporary files ($TMPDIR, else /tmp), through which the checker's
// sandbox user can pass, under a name made of the server's user and its
// working directory: "contest-judging-<uid>-<device>-<inode>" (mode 0711).
#include <string>

// At start-up, before any judgement: makes the folder, or empties it with one
// line in ".messages" for each leftover removed. A name that is anything but
// a folder of the server's user is left alone: no judging folder is used
// then (logged), and each checker makes its scratch folders where it would
// by itself.
void prepare_judging_folder();

// The judging folder; empty when there is none.
const std::string& judging_folder();

// A new empty folder in the judging folder for one checker run, "run-XXXXXX";
// empty when there is no judging folder or the folder cannot be made.
std::string make_run_folder();

// Removes a folder with all it holds.
void remove_run_folder(const std::string& folder);
