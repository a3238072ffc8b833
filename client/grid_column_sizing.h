#pragma once
// A string grid whose columns the user may resize: the mouse drags a
// column's right-hand line within the fixed row. The grid
// here shows no header of its own (its row 0 is the fixed row), so the drag
// is taken from the grid's first row.
class QTableWidget;

void let_fixed_row_size_columns(QTableWidget* grid);
