#include "client/ui.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QPen>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <string>

#include "client/chpass.h"
#include "client/client_boxes.h"
#include "client/client_session.h"
#include "client/enter_clicks.h"
#include "client/file_dialogs.h"
#include "client/grid_column_sizing.h"
#include "client/problems_list.h"
#include "client/request_gate.h"
#include "client/requests.h"
#include "platform/qt/file_dialog_runner.h"
#include "platform/qt/form_builder.h"
#include "platform/qt/form_font.h"
#include "platform/qt/outer_size.h"
#include "platform/qt/string_grid.h"
#include "platform/qt/text_codec.h"

Tf_ui* f_ui = nullptr;

namespace {

constexpr int problem_item_height = 16;

// Items of lb_problems are drawn by the window's OnDrawItem, at the fixed
// item height.
class problem_item_delegate : public QStyledItemDelegate {
public:
    explicit problem_item_delegate(Tf_ui* window) : QStyledItemDelegate(window), window_(window) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        window_->OnDrawItem(painter, index.row(), option.rect);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), problem_item_height);
    }

private:
    Tf_ui* window_;
};

// Row 0 of the ranking grid is its fixed row, the table's headings: drawn in
// the button-face colour, so the headings read as part of the frame, not as
// data.
class fixed_row_delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.row() == 0) {
            option->backgroundBrush = option->palette.brush(QPalette::Button);
            option->palette.setColor(QPalette::Text, option->palette.color(QPalette::ButtonText));
        }
    }
};

// Adds one line after whatever the memo holds. A text that ends in a line
// break (every report does) goes on in the line that the break began rather
// than after a blank one; the memo shows the added line.
void add_line(QPlainTextEdit* memo, const QString& line) {
    QTextCursor end = memo->textCursor();
    end.movePosition(QTextCursor::End);
    if (!end.block().text().isEmpty()) end.insertBlock();
    end.insertText(line);
    memo->setTextCursor(end);
    memo->ensureCursorVisible();
}

}  // namespace

// Only the system menu with its close box: no minimise or maximise box.
Tf_ui::Tf_ui(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
    setObjectName("f_ui");
    setWindowTitle("Programming Contest");
    setFont(platform::form_font(11));

    pages = platform::make_control<QTabWidget>(this, "pages", {8, 8, 497, 321});
    TabSheet1 = platform::make_page(pages, "TabSheet1", "Problems");
    TabSheet2 = platform::make_page(pages, "TabSheet2", "Reports");
    TabSheet3 = platform::make_page(pages, "TabSheet3", "Ranking");
    pages->tabBar()->setAttribute(Qt::WA_Hover);

    lb_problems = platform::make_control<QListWidget>(TabSheet1, "lb_problems", {8, 8, 473, 241});
    lb_problems->setFont(platform::form_font(13));
    lb_problems->setSelectionMode(QAbstractItemView::SingleSelection);
    lb_problems->setUniformItemSizes(true);
    lb_problems->setItemDelegate(new problem_item_delegate(this));
    lb_problems->installEventFilter(this);
    lb_problems->viewport()->installEventFilter(this);
    connect(lb_problems, &QListWidget::itemSelectionChanged, this, &Tf_ui::OnClick);

    submit = make_enter_button(TabSheet1, "submit", "&Submit", {160, 260, 100, 25});
    connect(submit, &QPushButton::clicked, this, &Tf_ui::submitClick);
    chpass = make_enter_button(TabSheet1, "chpass", "Change &Password", {382, 260, 100, 25});
    connect(chpass, &QPushButton::clicked, this, &Tf_ui::chpassClick);

    report = platform::make_control<QPlainTextEdit>(TabSheet2, "report", {8, 8, 473, 273});
    report->setReadOnly(true);
    report->setLineWrapMode(QPlainTextEdit::NoWrap);
    report->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    report->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    report->setFont(platform::form_font(13));

    open_dialog = new QFileDialog(this);
    set_up_open_dialog(open_dialog);

    sg_ranking = new QTableWidget(2, 1, TabSheet3);
    sg_ranking->setObjectName("sg_ranking");
    sg_ranking->setGeometry(8, 8, 473, 281);
    sg_ranking->setFont(platform::form_font(13));
    sg_ranking->horizontalHeader()->hide();
    sg_ranking->verticalHeader()->hide();
    sg_ranking->setShowGrid(true);
    sg_ranking->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg_ranking->setSelectionMode(QAbstractItemView::ContiguousSelection);
    sg_ranking->setItemDelegate(new fixed_row_delegate(sg_ranking));
    platform::make_string_grid(sg_ranking);
    let_fixed_row_size_columns(sg_ranking);

    description = make_enter_button(TabSheet1, "description", "&Description", {272, 260, 100, 25});
    connect(description, &QPushButton::clicked, this, &Tf_ui::descriptionClick);

    save_dialog = new QFileDialog(this);
    set_up_save_dialog(save_dialog);

    setTabOrder(lb_problems, submit);
    setTabOrder(submit, chpass);
    setTabOrder(chpass, description);

    pages->setCurrentIndex(problems_page);
    pages->setTabVisible(ranking_page, false);
    give_outer_size(this, QSize(520, 361));
}

int Tf_ui::selected_problem() const {
    const QList<QListWidgetItem*> selected = lb_problems->selectedItems();
    return selected.isEmpty() ? -1 : lb_problems->row(selected.first());
}

void Tf_ui::fill_problems_list() {
    QSignalBlocker quiet(lb_problems);
    lb_problems->clear();
    int k = 0;
    for (problem_node* node = problems_list; node; node = node->next, ++k) {
        // 'A' plus the position, with no wrap-around after 'Z'; the label is
        // an 8-bit text like the title.
        std::string label = std::string(1, static_cast<char>('A' + k)) + ". " + node->title;
        lb_problems->addItem(platform::from_system_text(label));
    }
    lb_problems->viewport()->update();
}

void Tf_ui::submitClick() {
    if (selected_problem() < 0) return;
    if (!platform::run_file_dialog(*open_dialog)) return;
    // The server may have closed, or the contest ended, while the dialog was open.
    if (!requests_allowed("The solution was not sent.")) return;
    QByteArray path = QFile::encodeName(open_dialog->selectedFiles().value(0));
    // A problems list taken in while the dialog was open clears the selection.
    int position = selected_problem();
    if (!submit_solution(session.connection, path.constData(), position)) {
        warning_box("Failed to submit solution", box_caption);
        return;
    }
    pages->setCurrentIndex(reports_page);
    add_line(report, "    If You can still see this, contact your teacher because the");
    add_line(report, "server is probably not responding.");
}

void Tf_ui::OnDblClick() {
    submitClick();
}

void Tf_ui::OnKeyPress(const QKeyEvent& press) {
    if (is_enter(press)) submitClick();
}

void Tf_ui::descriptionClick() {
    int position = selected_problem();
    if (position < 0) return;
    if (!request_problem_descriptions(session.connection, position))
        warning_box("Failed to send the request for the problem description to server.", box_caption);
}

void Tf_ui::chpassClick() {
    Tf_chpass dialog(nullptr);
    dialog.exec();
}

void Tf_ui::OnDrawItem(QPainter* canvas, int index, const QRect& rect) {
    const QPalette& colours = lb_problems->palette();
    const bool selected = index == selected_problem();
    canvas->fillRect(rect, colours.color(selected ? QPalette::HighlightedText : QPalette::Base));

    problem_node* node = problems_list;
    for (int k = 0; node && k < index; ++k) node = node->next;
    const bool grey = node && node->solved && !selected;
    canvas->setPen(grey ? colours.color(QPalette::Disabled, QPalette::Text) : colours.color(QPalette::Text));
    canvas->setFont(lb_problems->font());
    QListWidgetItem* item = lb_problems->item(index);
    canvas->drawText(rect, Qt::AlignLeft | Qt::AlignTop, item ? item->text() : QString());

    // The selected item's background is as light as the others', so a
    // dotted frame marks it. The styles draw their own focus frame only
    // after keyboard navigation.
    if (selected) {
        canvas->setPen(QPen(colours.color(QPalette::Text), 1, Qt::DotLine));
        canvas->drawRect(rect.adjusted(0, 0, -1, -1));
    }
}

void Tf_ui::OnClick() {
    lb_problems->viewport()->update();
}

void Tf_ui::FormResize() {
    // The rule is written for the outer size of a window in the design
    // frame; taken from the client area, it keeps the design's margins
    // whatever frame the window manager draws.
    const int W = width() + design_frame.width();
    const int H = height() + design_frame.height();
    pages->resize(W - 23, H - 40);
    const int P_width = pages->width();
    const int P_height = pages->height();
    lb_problems->resize(P_width - 24, P_height - 80);
    submit->move(P_width - 325, P_height - 60);
    description->move(submit->x() + 105, submit->y());
    chpass->move(description->x() + 105, submit->y());
    report->resize(P_width - 24, P_height - 50);
    sg_ranking->resize(P_width - 24, P_height - 50);
    if (pages->currentIndex() == ranking_page) {
        // No narrower than the column's widest text: the grid scrolls instead.
        const int w = sg_ranking->width() / (sg_ranking->columnCount() + 1);
        for (int column = 0; column < sg_ranking->columnCount(); ++column)
            platform::set_fitting_column_width(sg_ranking, column, column == 0 ? 2 * w : w);
    }
}

void Tf_ui::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

bool Tf_ui::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees input before the toolkit drops what a disabled list
    // does not take: a greyed list submits nothing.
    if (!lb_problems->isEnabled()) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && watched == lb_problems) {
        OnKeyPress(*static_cast<QKeyEvent*>(event));
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == lb_problems->viewport()) {
        OnDblClick();
    }
    // The list box still gets every key and click.
    return QWidget::eventFilter(watched, event);
}

void Tf_ui::closeEvent(QCloseEvent* event) {
    event->accept();
    modal_.end();
}

void Tf_ui::show_modal() {
    modal_.run(this);
}
