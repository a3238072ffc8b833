#pragma once
// Files and folders as the engine needs them. replace_file_safely never leaves
// a half-written file: it writes a temporary file beside the target, flushes
// and fsyncs it, then renames it over the target; on any failure the old
// content stays, the temporary file is removed and errno tells why. A file that is replaced
// keeps its permission bits; a new one gets the usual ones (0666 less the
// umask), and a new copy those of its source less the umask. A path that is
// a symbolic link is replaced through it: the link's target is replaced, in
// the target's folder, and the link stays a link.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Whole file into bytes, or only its first max_bytes bytes; false when it
// cannot be opened or read (bytes is then unchanged).
bool read_whole_file(const std::string& path, std::string& bytes, size_t max_bytes = SIZE_MAX);
bool replace_file_safely(const std::string& path, const void* bytes, size_t size);
bool replace_file_safely(const std::string& path, const std::string& bytes);
// The same, but the file is left readable and writable by its owner only
// (0600), whatever its permission bits were: for a file holding secrets.
bool replace_private_file(const std::string& path, const std::string& bytes);
// Plain names of the entries of a folder (no "." or ".."), sorted; false when
// the folder cannot be read.
bool list_directory(const std::string& path, std::vector<std::string>& names);
bool copy_file(const std::string& from, const std::string& to);
// The temporary files that replace_file_safely and copy_file leave behind
// when their process is killed in the middle of a replacement: names
// "<target>.tmp.<process>.<thread>.<n>" (decimal numbers) whose process no
// longer runs. Each is removed; the names removed, in name order. Nothing
// else in the folder is touched.
std::vector<std::string> remove_interrupted_replacements(const std::string& folder);
bool is_directory(const std::string& path);
// Removes the folder and everything in it, also what a program left there
// without permissions for its owner (each folder is opened up to its owner
// before it is entered); symbolic links are removed, never followed. Best
// effort: errors are ignored.
void remove_tree(const std::string& path);

}  // namespace platform
