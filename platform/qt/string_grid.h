#pragma once
// What the ranking grids of the client and the console share, as the
// string grids they stand for showed their cells: rows 24 pixels high, a
// text that is wider than its column cut at the column's edge so that its
// first letters still show (no "..." in its place), and the cell's whole
// text as its tooltip.
#include <QString>

class QTableWidget;

namespace platform {

constexpr int string_grid_row_height = 24;

// Gives the grid that look: rows of the grid's row height, columns as
// narrow as they are set (the header's own smallest width would keep many
// columns wider than the grid), and texts cut rather than elided.
void make_string_grid(QTableWidget* grid);

// Puts text into the cell, with the whole text as the cell's tooltip.
void set_grid_cell(QTableWidget* grid, int row, int column, const QString& text);

// The same for a cell of the header row.
void set_grid_header_cell(QTableWidget* grid, int column, const QString& text);

}  // namespace platform
