#pragma once
// Rankings (this folder): the participants' standings and the tables built from them.
//
// The ranking table of one group as one block of bytes that is also the
// payload of msg_ranking: the code 265, the numbers of columns and rows
// (header row included) as little-endian 32-bit words, then every cell as a
// zero-terminated text, header row first, row by row, left to right.
#include <cstdint>

#include "engine/base/growing_buffer.h"
#include "engine/ranking/ranking_computation.h"

// Builds the table of group_id (any value) in the format that the group,
// brief and the options choose. table becomes a new block owned by the
// caller (give it back with release), length its size in bytes. Takes no
// lock: the caller holds data_lock around the call.
void make_rankings(int32_t group_id, bool brief, char*& table, int32_t& length);

// Appends the 12 bytes {265, columns, rows}.
void say_columns_and_rows(int32_t columns, int32_t rows, growing_buffer& buffer);

// The six formats. Each appends the whole table (rows = participants + 1)
// from the filled matrices, with the rows in the order of the row array
// (m.participants of them), and stores the final length.
void write_normal_full(const ranking_matrices& m, const ranking_row* rows, growing_buffer& buffer, int32_t& length);
void write_normal_with_n_passed_tests(const ranking_matrices& m, const ranking_row* rows, growing_buffer& buffer,
                                      int32_t& length);
void write_normal_brief(const ranking_matrices& m, const ranking_row* rows, growing_buffer& buffer, int32_t& length);
void write_normal_for_pupil(const ranking_matrices& m, const ranking_row* rows, growing_buffer& buffer,
                            int32_t& length);
void write_personal_full(const ranking_matrices& m, const ranking_row* rows, growing_buffer& buffer, int32_t& length);
void write_personal_simple(const ranking_matrices& m, const ranking_row* rows, growing_buffer& buffer, int32_t& length);
