#pragma once
// A problem's description document as the server sent it: the contestant
// chooses where to store it in the main window's save dialog, and a document
// of a kind that a desktop program opens (".doc", ".rtf", ".txt") is opened
// once it is stored. Runs on the window thread.
#include <string>
#include <string_view>

#include "wire/replies.h"

// Stores the document; a document that cannot be stored completely gets the
// store-failure box and is not opened. A document that no program could open
// gets a box that says where it was saved. A file name that is no plain name
// (see bare_file_name) is not offered, and nothing happens.
void save_description(const wire::description_file& description);

// The file name without any folder part, as the save dialog may offer it:
// what follows the last '/' or '\'. Empty when that is "", "." or "..".
std::string bare_file_name(std::string_view name);

// True when the name ends in ".doc", ".rtf" or ".txt", letter case ignored.
bool opens_with_associated_program(std::string_view name);

// The text of that box, for a file-system path.
std::string unopened_box_text(const char* path);
