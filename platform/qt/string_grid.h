#pragma once
// What the ranking grids of the client and the console share, as the
// string grids they stand for showed their cells: rows 24 pixels high, each
// text on one line, and the cell's whole text as its tooltip. No text is
// drawn cut: a column too narrow for one of its texts (its header's
// included) is widened to it, and the grid scrolls.
#include <QString>

class QTableWidget;

namespace platform {

constexpr int string_grid_row_height = 24;

// Gives the grid that look: rows of the grid's row height, texts neither
// wrapped nor elided, and columns as narrow as they are set (the header's
// own smallest width would keep many columns wider than the width rules
// make them).
void make_string_grid(QTableWidget* grid);

// Puts text into the cell, with the whole text as the cell's tooltip.
void set_grid_cell(QTableWidget* grid, int row, int column, const QString& text);

// The same for a cell of the header row.
void set_grid_header_cell(QTableWidget* grid, int column, const QString& text);

// The width that column needs to show each of its texts whole, the shown
// header's included: 0 for a column without texts.
int column_text_width(const QTableWidget* grid, int column);

// Gives column the width, or the width of its widest text where that is
// more.
void set_fitting_column_width(QTableWidget* grid, int column, int width);

// Widens every column that is too narrow for its widest text to that text.
void widen_columns_to_texts(QTableWidget* grid);

}  // namespace platform
