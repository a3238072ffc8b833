#include "platform/qt/string_grid.h"

#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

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
    grid->setWordWrap(false);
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

// The widest text is found by its advance in the grid's font for every row
// (a ranking may have a thousand), each text measured once: most cells of a
// problem's column read alike. The toolkit then tells the width of its
// cell, margins and all.
int column_text_width(const QTableWidget* grid, int column) {
    const QFontMetrics metrics(grid->font());
    QHash<QString, int> advances;
    int widest = -1;
    int widest_row = -1;
    for (int row = 0; row < grid->rowCount(); ++row) {
        const QTableWidgetItem* item = grid->item(row, column);
        if (!item) continue;
        const QString text = item->text();
        if (text.isEmpty()) continue;
        auto known = advances.constFind(text);
        if (known == advances.constEnd()) known = advances.insert(text, metrics.horizontalAdvance(text));
        const int advance = *known;
        if (advance > widest) {
            widest = advance;
            widest_row = row;
        }
    }
    int width = 0;
    if (widest_row >= 0) {
        width = grid->sizeHintForIndex(grid->model()->index(widest_row, column)).width();
        // The grid's line takes the last pixel of the cell.
        if (grid->showGrid()) width += 1;
    }
    const QHeaderView* header = grid->horizontalHeader();
    const QTableWidgetItem* heading = grid->horizontalHeaderItem(column);
    if (!header->isHidden() && heading && !heading->text().isEmpty())
        width = std::max(width, header->sectionSizeHint(column));
    return width;
}

void set_fitting_column_width(QTableWidget* grid, int column, int width) {
    grid->setColumnWidth(column, std::max(width, column_text_width(grid, column)));
}

void widen_columns_to_texts(QTableWidget* grid) {
    for (int column = 0; column < grid->columnCount(); ++column) {
        const int needed = column_text_width(grid, column);
        if (grid->columnWidth(column) < needed) grid->setColumnWidth(column, needed);
    }
}

}  // namespace platform
