#pragma once
// Opens a document with the program that the desktop associates with its
// kind, as the original's ShellExecute "open" did: the program is started and
// left to run; nobody waits for it or looks at how it ends.
//
// On Linux this is xdg-open, found on PATH, given the path as its one
// argument (never through a shell, so blanks, quotes and semicolons in the
// path stay part of the name). Tests put a fake xdg-open first on PATH.
namespace platform {

// path is a file-system name (bytes as the file system holds them). True
// when xdg-open could be started; the callers do not look at it.
bool shell_open(const char* path);

}  // namespace platform
