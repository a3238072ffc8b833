#include "console/show_ranking.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <optional>

#include "console/contest_changes.h"
#include "console/form_controls.h"
#include "console/ranking_page.h"
#include "console/server_caption.h"
#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/contest/events.h"
#include "engine/contest/model.h"
#include "engine/ranking/ranking_tables.h"
#include "platform/qt/file_dialog_runner.h"
#include "platform/qt/form_builder.h"
#include "platform/qt/form_font.h"
#include "platform/qt/message_box.h"
#include "platform/qt/string_grid.h"
#include "platform/qt/text_codec.h"
#include "wire/replies.h"

namespace {

constexpr int row_height = platform::string_grid_row_height;

// The save dialog's one kind of file. With the pattern hidden the dialog
// names the chosen kind by its name alone.
const char html_kind[] = "HTML page";
const char html_filter[] = "HTML page (*.html)";

// The full table of a group as the window's own copy. The caller holds
// data_lock; the copy is read once the lock is left.
struct full_table {
    char* block = nullptr;
    int32_t length = 0;

    explicit full_table(int32_t group_id) { make_rankings(group_id, false, block, length); }
    ~full_table() { release(block); }
    full_table(const full_table&) = delete;
    full_table& operator=(const full_table&) = delete;

    wire::ranking_table cells() const {
        wire::ranking_table table;
        if (!wire::parse_ranking(reinterpret_cast<const uint8_t*>(block), static_cast<size_t>(length), table))
            table = wire::ranking_table{};
        return table;
    }
};

void set_up_save_dialog(QFileDialog* dialog) {
    dialog->setObjectName("save_dialog");
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowTitle("Store The Report To...");
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // An existing page of the chosen name is replaced without a question.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    // The kind shows by its own name, "HTML page".
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setNameFilters({html_filter});
    dialog->selectNameFilter(html_filter);
}

}  // namespace

// A dialog border with the system menu, the close box and minimise; no
// maximise. The operator may still size the window, down to smallest_size.
Tf_show_ranking::Tf_show_ranking(QWidget* owner) : QMdiSubWindow(owner, minimizable_child_flags) {
    setObjectName("f_show_ranking");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Ranking");
    setFont(platform::form_font(11));

    client_ = new QWidget;
    client_->setObjectName("client_area");
    client_->resize(design_client_size);

    sg_ranking = new QTableWidget(client_);
    sg_ranking->setObjectName("sg_ranking");
    sg_ranking->setGeometry(7, 7, 429, 254);
    sg_ranking->verticalHeader()->hide();
    // Rows of the grid's usual height, the fixed one as well.
    platform::make_string_grid(sg_ranking);
    QHeaderView* fixed_row = sg_ranking->horizontalHeader();
    fixed_row->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Like a fixed row: it neither selects nor lights up, and the operator
    // drags its lines to size the columns, down to nothing.
    fixed_row->setSectionsClickable(false);
    fixed_row->setHighlightSections(false);
    fixed_row->setSectionResizeMode(QHeaderView::Interactive);
    fixed_row->setMinimumSectionSize(0);
    fixed_row->setStretchLastSection(false);
    fixed_row->setFixedHeight(row_height);
    sg_ranking->setShowGrid(true);
    sg_ranking->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg_ranking->setSelectionMode(QAbstractItemView::ContiguousSelection);
    sg_ranking->setSelectionBehavior(QAbstractItemView::SelectItems);
    // A column the operator sized by hand keeps its width from then on,
    // under its header: another group's table may have it elsewhere.
    connect(fixed_row, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        if (!sizing_columns_) hand_widths_.insert(header_text(column), width);
    });

    Label1 = platform::make_label(client_, "Label1", "Rankings for:", QPoint(8, 272));

    group = new QComboBox(client_);
    group->setObjectName("group");
    group->setEditable(false);
    group->setGeometry(88, 272, 169, 21);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(50);

    print = new QPushButton("&Print...", client_);
    print->setObjectName("print");
    print->setGeometry(272, 272, 75, 25);
    print->hide();

    save = new QPushButton("Save", client_);
    save->setObjectName("save");
    save->setGeometry(360, 272, 75, 25);
    save->setAutoDefault(false);

    save_dialog = new QFileDialog(this);
    set_up_save_dialog(save_dialog);

    margin_ = design_client_size - sg_ranking->size();
    setWidget(client_);
    client_->installEventFilter(this);
    resize(design_client_size);
    setMinimumSize(smallest_size);

    {
        // The list is filled by code: no OnChange for it.
        const QSignalBlocker quiet(group);
        for (int32_t id = 0; id < groups_count; ++id)
            group->addItem(platform::from_system_text(groups[id].name), QByteArray(groups[id].name));
        group->setCurrentIndex(groups_count > 0 ? 0 : -1);
    }
    refresh(true);

    connect(group, &QComboBox::currentIndexChanged, this, &Tf_show_ranking::OnChange);
    connect(Timer1, &QTimer::timeout, this, &Tf_show_ranking::Timer1Timer);
    connect(save, &QPushButton::clicked, this, &Tf_show_ranking::saveClick);
    connect(print, &QPushButton::clicked, this, &Tf_show_ranking::printClick);
    // The console's own changes: the editors' and the options window's.
    connect(&contest_changes::teller(), &contest_changes::changed, this, [this] { update_ranking(this); });
    Timer1->start();
}

std::string Tf_show_ranking::chosen_group_name() const {
    return group->currentIndex() < 0 ? std::string() : group->currentData().toByteArray().toStdString();
}

bool Tf_show_ranking::refresh(bool wait_for_lock) {
    const std::string name = chosen_group_name();
    if (wait_for_lock)
        enter_lock("update_ranking");
    else if (!try_enter_lock("update_ranking"))
        return false;
    // An empty list names no group: the table then has its header row only.
    const full_table full(group->currentIndex() < 0 ? -1 : find_group(name.c_str()));
    leave_lock("update_ranking");
    const wire::ranking_table table = full.cells();
    refresh_pending_ = false;

    const int32_t columns = table.columns;
    sizing_columns_ = true;
    sg_ranking->setColumnCount(columns);
    sizing_columns_ = false;
    // The participants' rows, then one empty row; the header row is the
    // grid's fixed row.
    sg_ranking->setRowCount(std::max(table.rows, 1));
    auto cell_text = [&](int32_t row, int32_t column) {
        size_t at = static_cast<size_t>(row) * static_cast<size_t>(columns) + static_cast<size_t>(column);
        return at < table.cells.size() ? platform::from_system_text(table.cells[at]) : QString();
    };
    for (int32_t column = 0; column < columns; ++column)
        platform::set_grid_header_cell(sg_ranking, column, cell_text(0, column));
    for (int32_t row = 1; row < table.rows; ++row)
        for (int32_t column = 0; column < columns; ++column)
            platform::set_grid_cell(sg_ranking, row - 1, column, cell_text(row, column));
    const int last = sg_ranking->rowCount() - 1;
    for (int32_t column = 0; column < columns; ++column) delete sg_ranking->takeItem(last, column);
    // The widths follow the texts, so they are set once the texts are in.
    size_columns();
    return true;
}

void update_ranking(Tf_show_ranking* window) {
    if (window) window->refresh(true);
}

void Tf_show_ranking::OnChange() {
    update_ranking(this);
}

// state_changed takes the signal away, so a change seen while the lock is
// busy is kept until a tick finds the lock free.
void Tf_show_ranking::Timer1Timer() {
    if (state_changed()) refresh_pending_ = true;
    if (refresh_pending_) refresh(false);
}

void Tf_show_ranking::saveClick() {
    if (!platform::run_file_dialog(*save_dialog)) return;
    const QString kind = save_dialog->selectedNameFilter();
    if (kind != html_kind && kind != html_filter) return;
    const QString chosen = save_dialog->selectedFiles().value(0);
    if (chosen.isEmpty()) return;
    const std::string file_name = html_file_name(QFile::encodeName(chosen).toStdString());
    const std::string name = chosen_group_name();
    const int32_t group_id = group->currentIndex() < 0 ? -1 : find_group(name.c_str());
    save_ranking_as_html(file_name, group_id, name);
}

void save_ranking_as_html(const std::string& file_name, int32_t group_id, const std::string& chosen_name) {
    std::string group_name = chosen_name;
    std::optional<full_table> full;
    {
        data_lock_guard hold("save_ranking_as_html");
        full.emplace(group_id);
        if (group_id >= 0 && group_id < groups_count) group_name = groups[group_id].name;
    }
    const std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_r(&now, &when);
    if (!write_ranking_page(file_name, ranking_page(full->cells(), group_name, when)))
        platform::message_box(server_caption, "Failed to open the output file.", platform::box_icon::warning);
}

void Tf_show_ranking::printClick() {
    bool printed = false;
    const QPrinterInfo chosen = QPrinterInfo::defaultPrinter();
    if (!chosen.isNull()) {
        QPrinter printer(chosen);
        printed = print_grid_image(sg_ranking, printer);
    }
    if (!printed) platform::message_box(server_caption, "Failed to print the ranking.", platform::box_icon::warning);
}

bool print_grid_image(QWidget* grid, QPagedPaintDevice& device) {
    const QPixmap image = grid->grab();
    QPainter painter;
    if (!painter.begin(&device)) return false;
    painter.drawPixmap(10, 10, image);
    return painter.end();
}

void Tf_show_ranking::closeEvent(QCloseEvent* event) {
    QMdiSubWindow::closeEvent(event);
    if (!event->isAccepted()) return;
    Timer1->stop();
}

// The window's outer size includes the frame: the MDI area's frame is part
// of a sub-window's size, a top-level window's frame is the window
// manager's. The smallest size is kept on the outer size; a minimised window
// keeps the size the MDI area gives it.
void Tf_show_ranking::resizeEvent(QResizeEvent* event) {
    QMdiSubWindow::resizeEvent(event);
    if (isMinimized()) return;
    QSize outer_frame = isWindow() ? frameGeometry().size() - size() : QSize(0, 0);
    QSize smallest = smallest_size - outer_frame;
    if (minimumSize() != smallest) setMinimumSize(smallest);
}

bool Tf_show_ranking::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) lay_out();
    return QMdiSubWindow::eventFilter(watched, event);
}

void Tf_show_ranking::showEvent(QShowEvent* event) {
    QMdiSubWindow::showEvent(event);
    fit_client_area();
}

void Tf_show_ranking::changeEvent(QEvent* event) {
    QMdiSubWindow::changeEvent(event);
    // The MDI area puts the window's geometry back after the state has
    // changed; the fit comes after that.
    if (event->type() == QEvent::WindowStateChange) QTimer::singleShot(0, this, [this] { fit_client_area(); });
}

// The client area gets the size it was laid out for, once the window is
// first seen with its frame: the MDI area's frame is known only in the
// normal state (a window opened beside a maximised one opens maximised).
void Tf_show_ranking::fit_client_area() {
    if (fitted_ || !isVisible() || isMaximized() || isMinimized()) return;
    fitted_ = true;
    const QMargins frame = contentsMargins();
    resize(design_client_size + QSize(frame.left() + frame.right(), frame.top() + frame.bottom()));
}

// The grid keeps its margins to the client area's edges; the controls below
// keep their distance to the bottom edge, the list and the hidden print
// button follow the right edge as well, and Save sits where the window's
// outer size put it, at the same distance to the client area's right and
// bottom edges as in the layout.
void Tf_show_ranking::lay_out() {
    const QSize client = client_->size();
    const int grown = client.width() - design_client_size.width();
    const int bottom_row = client.height() - (design_client_size.height() - 272);
    sg_ranking->resize(client - margin_);
    Label1->move(8, bottom_row);
    group->setGeometry(88, bottom_row, 169 + grown, 21);
    print->move(272 + grown, bottom_row);
    save->move(360 + grown, bottom_row);
    size_columns();
}

QString Tf_show_ranking::header_text(int column) const {
    const QTableWidgetItem* heading = sg_ranking->horizontalHeaderItem(column);
    return heading ? heading->text() : QString();
}

// Column 0 holds the names and is twice as wide as the others. A column the
// operator sized by hand keeps that width instead, until the window closes:
// a refresh comes with every judged submission, and would otherwise take
// back at once the width the operator needed to read a column. Either way a
// column is no narrower than its widest text: a cut text reads as another
// one ("10" as "1"), and the grid scrolls instead.
void Tf_show_ranking::size_columns() {
    const int w = sg_ranking->width() / (sg_ranking->columnCount() + 1) - 1;
    sizing_columns_ = true;
    for (int column = 0; column < sg_ranking->columnCount(); ++column)
        platform::set_fitting_column_width(sg_ranking, column,
                                           hand_widths_.value(header_text(column), column == 0 ? 2 * w : w));
    sizing_columns_ = false;
}
