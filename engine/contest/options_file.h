#pragma once
// The file ".options": key=value lines for the thirteen options of the record in
// engine/contest/options.h. Lines end at any LF or CR; nothing is trimmed, keys are
// compared exactly, the first occurrence of a key counts, and every one of
// the thirteen keys must be present.
#include <cstdint>

struct option_pair {
    char* key;
    char* value;
};
// A list of pairs ends with a pair whose key is null.

// Reads ".options" into a new list; false when the file cannot be opened or
// holds no key=value line.
bool read_options_file(option_pair** pairs);
// Replaces each pair's key and value by heap copies and ends the list after
// count pairs.
void store_options_permanently(option_pair* pairs, int32_t count);
// Gives back every key, value and the list; *pairs becomes null.
void free_options(option_pair** pairs);

// The value of the first pair whose key equals key, or null.
char* find_option(const option_pair* pairs, const char* key);
// The value read as a number the way scanf reads one (leading blanks
// skipped, reading stops at the first character that cannot belong to it);
// false when the key is missing or no number starts the value.
bool get_int_option(const option_pair* pairs, const char* key, int32_t* value);
// The same for a day number: "nan", "inf" or a number too large for a double
// is no time of any day, and is refused like a value without a number.
bool get_real_option(const option_pair* pairs, const char* key, double* value);
// "yes"/"true" and "no"/"false", exactly; anything else (or a missing key)
// gives false and leaves *value unchanged.
bool get_bool_option(const option_pair* pairs, const char* key, bool* value);

// Reads all thirteen options into the options record, stopping at the first key
// that is missing or unreadable (those read before keep their new values).
bool load_options();
// Rewrites ".options" from the options record, numbers with six decimals; false
// (with a line in ".messages") when it cannot be written, the old file then
// being intact.
bool save_options();
