#pragma once
// Opens a document or folder with the program that the desktop associates
// with its kind: the program is started and left to run, and the caller does
// not wait for it.
//
// On Linux this is xdg-open, found on PATH, given the path as its one
// argument (never through a shell, so blanks, quotes and semicolons in the
// path stay part of the name). Tests put a fake xdg-open first on PATH.
#include <functional>

namespace platform {

// path is a file-system name (bytes as the file system holds them). When
// xdg-open cannot be started, or ends with any status but 0 within its first
// few seconds (nothing could show the document), failed runs once on the
// window thread, after shell_open has returned. An end that comes later,
// whatever its status, calls nothing: the document's program had shown it.
// The caller is never held meanwhile. Needs a running application on this
// thread.
void shell_open(const char* path, std::function<void()> failed = {});

}  // namespace platform
