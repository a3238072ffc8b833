#pragma once
// The records of a results file's text: seven fields each, "%d %d %lf %d %d
// %d %d" (user, problem, time of day, preliminary, normal, tests passed,
// points), read as a stream of fields, so that a record split over lines, or
// two records on one line, read the same as one record to a line.
//
// A line that cannot be part of a valid record is skipped, and the records
// after it are read: a line whose fields cannot complete records together
// with the lines around it, and a line holding a value out of range (a user
// or problem index outside the loaded lists, a time that is no time of a
// contest, a number beyond the int32 range or not a whole number). Records
// are made only of lines that follow one another without a skipped line
// between them, so that a damaged line never lends a field to a record, and
// as few lines as possible are skipped.
#include <cstdint>
#include <string_view>
#include <vector>

struct results_record {
    int32_t user_index = 0, problem_index = 0, preliminary = 0, normal = 0, tests_passed = 0, points = 0;
    double time = 0;
};

struct results_records {
    std::vector<results_record> records;
    // The lines skipped, numbered from 1 as they stand in the text (blank
    // lines counted).
    std::vector<int32_t> skipped_lines;
};

// Reads the text for a contest of user_count users and problem_count
// problems. Numbers are read with a decimal point whatever the locale.
results_records read_results_records(std::string_view text, int32_t user_count, int32_t problem_count);
