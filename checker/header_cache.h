#pragma once
// The precompiled <iostream> that C++ compilations take (header_use.h):
// made once per installation and flag set, kept in the folder "check_headers"
// beside check, and shown read-only to the compiler's sandbox alone.
//
// The folder is check's own: made by it with mode 0755, and used only while
// it is a directory that belongs to check's user and nobody else may write
// (no sandbox shows it writable; without the sandbox, programs run as check's
// user and no header is used). It holds the header, a file of a random name,
// a stamp "iostream.stamp", and ".lock", which a check holds while it
// builds. The stamp says what the header was made from and which file it is:
//
//   contest precompiled header 1
//   made by COMPILER FLAG...
//   file DEVICE INODE SIZE MODIFIED_NS PATH      (the compiler, every header read)
//   header DEVICE INODE SIZE CHANGED_NS NAME
//
// A header is used only while its stamp is whole, names the compiler and
// flags of the compilation, and every file it names is as the stamp says
// (the header's change time moves with any write to it, a truncation
// included); otherwise it is stale or damaged and made again.
#include "platform/core/descriptor_guard.h"

#include <string>
#include <vector>

constexpr char header_cache_name[] = "check_headers";

// The header as one compilation takes it: open, so that the file shown is the
// file checked, under a name no source can guess.
struct cached_header {
    platform::descriptor_guard file;  // -1: none
    std::string name;
    std::string path;  // in the folder
};

// The folder beside the running check, made when missing; empty when it is
// not check's own as said above or cannot be made.
std::string usable_header_folder();

// "made by" and the rest of the line: the compiler's path and flags.
std::string header_recipe(const std::vector<std::string>& compiler_and_flags);

// Opens the stamped header into header when the stamp holds for this
// recipe; false otherwise.
bool open_cached_header(const std::string& folder, const std::string& recipe, cached_header& header);

// The right to build, held until the descriptor is closed; -1 while another
// check builds.
int take_build_lock(const std::string& folder);

// With the lock: removes every header and stamp of the folder and makes an
// empty file for the new header, readable by all (the sandbox's user); its
// path, or empty.
std::string start_header_file(const std::string& folder);

// With the lock: the header at path, made by recipe from these files, is
// written to the disk and stamped; false when a file cannot be read.
bool stamp_header(const std::string& folder, const std::string& recipe, const std::string& path,
                  const std::vector<std::string>& files);

// The files the compiler names in its dependency list (-MD -MF -): the
// absolute paths after the target.
std::vector<std::string> dependency_paths(const std::string& list);
