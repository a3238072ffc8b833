#pragma once
// The ranking of one group as an HTML page, and the file it is saved to.
// Cell texts and group names are the system's 8-bit Windows-1251 texts; the
// page keeps them as they are and says so in its head, so that a browser
// shows Cyrillic names whatever it would guess.
#include <ctime>
#include <string>
#include <string_view>

#include "wire/replies.h"

// The text with '&', '<', '>' and '"' as character references, so that a
// name such as "<b>" or "Tom & Jerry" reads in the page as it was typed.
// Every other byte stays.
std::string html_escaped(std::string_view text);

// The whole page, on one line ended by a single line break: the heading
// with the group's name, the table with its header row first, and the local
// time it was made (hour, minute, day, month and year of `when`).
std::string ranking_page(const wire::ranking_table& table, std::string_view group_name, const std::tm& when);

// The chosen file name as the page's file: ".html" is added unless the name
// already ends in it, in any letter case.
std::string html_file_name(std::string_view chosen);

// Puts the page in place of the file at path without ever leaving it half
// written. A link is followed and the file it names is written. False, with
// nothing changed, when the file cannot be written completely, and when
// path names something other than a plain file (a folder, a device, a pipe),
// which a save must not replace.
bool write_ranking_page(const std::string& path, const std::string& page);
