#include "platform/qt/string_grid.h"

#include <QHeaderView>
#include <QTableWidget>

namespace platform {

namespace {

QTableWidgetItem* cell_item(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    // An empty tooltip shows nothing.
    item->setToolTip(text);
    return item;
}

}  // namespace

void make_string_grid(QTableWidget* grid) {
    grid->setTextElideMode(Qt::ElideNone);
    grid->horizontalHeader()->setTextElideMode(Qt::ElideNone);
    // Columns as narrow as the width rules make them, down to nothing.
    grid->horizontalHeader()->setMinimumSectionSize(0);
    QHeaderView* rows = grid->verticalHeader();
    rows->setMinimumSectionSize(0);
    rows->setDefaultSectionSize(string_grid_row_height);
    rows->setSectionResizeMode(QHeaderView::Interactive);
}

void set_grid_cell(QTableWidget* grid, int row, int column, const QString& text) {
    grid->setItem(row, column, cell_item(text));
}

void set_grid_header_cell(QTableWidget* grid, int column, const QString& text) {
    grid->setHorizontalHeaderItem(column, cell_item(text));
}

}  // namespace platform
