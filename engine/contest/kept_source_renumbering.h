#pragma once
// Kept sources follow their problems through a permanent removal. A kept
// source names its problem by index ("files/USER-PROBLEM.EXT"), so once the
// later problems move down a place their sources must too, or the re-check and
// the source viewer would take them for the next problem's.
#include <cstdint>

// Where the sources of permanently removed problems go, under their old names
// (a number is added when an earlier removal left one of that name). The
// start-up scan of "files/" skips this folder.
inline constexpr const char* removed_sources_folder_name = "removed";
inline constexpr const char* removed_sources_folder = "files/removed";

// After the problem at removed_problem was removed permanently: its kept
// sources move into removed_sources_folder and leave the registry; the kept
// sources of every later problem, on disk and in the registry, get the number
// one lower, taken in increasing problem order so that a name is always free
// before it is taken. The work list is the registry together with the names
// in "files/" that the start-up scan would register.
//
// Nothing is ever overwritten. When a move fails, that file and the later
// sources of the same user and extension keep their names and their registry
// nodes, and a line goes to the log; every other source goes on. So the
// registry always describes the files on disk, each under a name the start-up
// scan accepts. Returns false when anything was left behind.
bool renumber_kept_sources_after_removal(int32_t removed_problem);
