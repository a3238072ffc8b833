// The ranking grids' columns and texts: a column narrower than one of its
// texts (its shown header's included) widens to it, a wider one keeps its
// width, and every text then shows whole on one line, which is seen by
// widening its column further: nothing drawn where the column was changes,
// and the part it gains stays blank.
#include <QHeaderView>
#include <QImage>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <vector>

#include "platform/qt/string_grid.h"
#include "tests/support/qt_application.h"

namespace {

QApplication& app = test_support::application();

// Texts that a 12-pixel column used to show as others: "10" as "1", "-/0"
// as "-/", a name cut to its first letters, a long cell wrapped to two lines
// with an ellipsis.
const std::vector<QString> cell_texts{"10", "-/0", "pupil01", "+/1, 3 of 12 tests",
                                      "\u041F\u0435\u0442\u0440\u043E\u0432"};

// The toolkit's own width for a column's cells (a public call of the view,
// which the table makes protected).
int toolkit_width(const QAbstractItemView& view, int column) {
    return view.sizeHintForColumn(column);
}

// One column per text, the text in row 1 and "1" in row 0; the header is
// "Place" where it shows, wider than "1" and narrower than most texts.
class string_grid_test : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        grid.resize(1200, 160);
        platform::make_string_grid(&grid);
        grid.verticalHeader()->hide();
        // Left-aligned, as the console shows it: a centred header would move
        // as its column widens.
        grid.horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        grid.horizontalHeader()->setVisible(GetParam());
        grid.setColumnCount(static_cast<int>(cell_texts.size()) + 1);
        grid.setRowCount(3);
        for (int column = 0; column < grid.columnCount(); ++column) {
            platform::set_grid_header_cell(&grid, column, "Place");
            platform::set_grid_cell(&grid, 0, column, "1");
            if (column < static_cast<int>(cell_texts.size()))
                platform::set_grid_cell(&grid, 1, column, cell_texts[static_cast<size_t>(column)]);
            grid.setColumnWidth(column, 12);
        }
        grid.show();
    }

    // What the grid shows in the rectangle, in the grid's own coordinates,
    // once its header has taken in the last change of widths.
    QImage drawn(const QRect& part) {
        QCoreApplication::processEvents();
        return grid.grab().toImage().copy(part);
    }

    QTableWidget grid;
};

TEST_P(string_grid_test, a_column_widens_to_its_widest_text_and_every_text_shows_whole) {
    platform::widen_columns_to_texts(&grid);
    const QPoint cells = grid.viewport()->mapTo(&grid, QPoint(0, 0));
    const int top = GetParam() ? grid.horizontalHeader()->mapTo(&grid, QPoint(0, 0)).y() : cells.y();
    const int bottom = cells.y() + grid.rowViewportPosition(2) + grid.rowHeight(2);
    // Right to left: widening a column moves only those to its right.
    for (int column = grid.columnCount() - 1; column >= 0; --column) {
        SCOPED_TRACE(column);
        const int width = grid.columnWidth(column);
        EXPECT_GT(width, 12);
        EXPECT_GE(width, toolkit_width(grid, column)) << "the toolkit's own width for the column's cells";
        if (GetParam()) {
            EXPECT_GE(width, grid.horizontalHeader()->sectionSizeHint(column)) << "and for its header";
        }
        // The column but its last 3 pixels: the grid's line, and the
        // header's edge or the current cell's frame, which move with the
        // column's edge. No text comes as near.
        const int left = cells.x() + grid.columnViewportPosition(column);
        const QRect where(left, top, width - 3, bottom - top);
        const QImage before = drawn(where);
        grid.setColumnWidth(column, width + 50);
        EXPECT_EQ(drawn(where), before) << "the texts changed once their column was wider";
        // Blank: the gained part and the same part a pixel to its right alike.
        const QRect gained(left + width, top, 40, bottom - top);
        EXPECT_EQ(drawn(gained), drawn(gained.translated(1, 0))) << "a text went on past the column's old edge";
    }
}

TEST_P(string_grid_test, a_width_wider_than_the_texts_stays) {
    for (int column = 0; column < grid.columnCount(); ++column) {
        SCOPED_TRACE(column);
        platform::set_fitting_column_width(&grid, column, 300);
        EXPECT_EQ(grid.columnWidth(column), 300);
        platform::widen_columns_to_texts(&grid);
        EXPECT_EQ(grid.columnWidth(column), 300);
        platform::set_fitting_column_width(&grid, column, 3);
        EXPECT_EQ(grid.columnWidth(column), platform::column_text_width(&grid, column));
        EXPECT_GE(grid.columnWidth(column), toolkit_width(grid, column));
    }
}

INSTANTIATE_TEST_SUITE_P(header, string_grid_test, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "shown" : "hidden"; });

// A ranking may have a thousand rows or more: the widest text counts
// wherever it stands, the last row included.
TEST(string_grid, the_widest_text_counts_in_any_row) {
    QTableWidget grid(1200, 1);
    platform::make_string_grid(&grid);
    grid.horizontalHeader()->hide();
    for (int row = 0; row < grid.rowCount(); ++row) platform::set_grid_cell(&grid, row, 0, "1");
    const int narrow = platform::column_text_width(&grid, 0);
    platform::set_grid_cell(&grid, 1199, 0, "a contestant of a long name");
    EXPECT_GT(platform::column_text_width(&grid, 0), narrow + 50);
    grid.setColumnWidth(0, 12);
    platform::widen_columns_to_texts(&grid);
    EXPECT_EQ(grid.columnWidth(0), platform::column_text_width(&grid, 0));
    // The toolkit's own width, asked to look through every row.
    grid.horizontalHeader()->setResizeContentsPrecision(-1);
    EXPECT_EQ(platform::column_text_width(&grid, 0), toolkit_width(grid, 0));
}

}  // namespace
