#include "client/grid_column_sizing.h"

#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QTableWidget>

#include <algorithm>
#include <cstdlib>

namespace {

// How far from a column line, in pixels, the mouse still takes the line.
constexpr int grip = 3;

class column_sizer : public QObject {
public:
    explicit column_sizer(QTableWidget* grid) : QObject(grid), grid_(grid) {}

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress: return press(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove: return move(static_cast<QMouseEvent*>(event));
        case QEvent::MouseButtonRelease:
            if (column_ < 0) return false;
            column_ = -1;
            return true;
        default: return false;
        }
    }

private:
    // The column whose right-hand line lies under the point within the
    // fixed row, or -1.
    int line_at(QPoint point) const {
        if (grid_->rowCount() == 0 || point.y() < 0 || point.y() >= grid_->rowHeight(0)) return -1;
        for (int column = 0; column < grid_->columnCount(); ++column) {
            int right = grid_->columnViewportPosition(column) + grid_->columnWidth(column);
            if (std::abs(point.x() - right) <= grip) return column;
        }
        return -1;
    }

    bool press(QMouseEvent* event) {
        if (event->button() != Qt::LeftButton) return false;
        column_ = line_at(event->position().toPoint());
        if (column_ < 0) return false;
        press_x_ = event->position().toPoint().x();
        start_width_ = grid_->columnWidth(column_);
        return true;
    }

    bool move(QMouseEvent* event) {
        QPoint point = event->position().toPoint();
        if (column_ < 0) {
            // The cursor tells where a line can be taken.
            if (line_at(point) >= 0)
                grid_->viewport()->setCursor(Qt::SplitHCursor);
            else
                grid_->viewport()->unsetCursor();
            return false;
        }
        grid_->setColumnWidth(column_, std::max(0, start_width_ + point.x() - press_x_));
        return true;
    }

    QTableWidget* grid_;
    int column_ = -1;  // the column being resized, -1 when none
    int press_x_ = 0;
    int start_width_ = 0;
};

}  // namespace

void let_fixed_row_size_columns(QTableWidget* grid) {
    grid->viewport()->setMouseTracking(true);
    grid->viewport()->installEventFilter(new column_sizer(grid));
}
