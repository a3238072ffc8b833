#include "console/show_contest_log.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "console/form_controls.h"
#include "engine/base/locks.h"
#include "engine/base/memory.h"
#include "engine/contest/contest_log.h"
#include "engine/contest/model.h"
#include "engine/contest/options.h"
#include "engine/contest/problem_config.h"
#include "engine/reports/report_rendering.h"
#include "platform/qt/form_builder.h"
#include "platform/qt/form_font.h"
#include "platform/qt/message_box.h"
#include "platform/qt/text_codec.h"

const char* const Tf_show_contest_log::damaged_record_text =
    "The contest log file holds a record that does not fit in the file.\nOnly the records before it are shown.";

namespace {

const char refresh_label[] = "Tf_show_contest_log::refresh";
const char no_group_text[] = "(no group)";

// One line of the submissions list.
QString submission_line(const log_record& record) {
    char line[128];
    std::snprintf(line, sizeof line, "%02d.%02d.%02d %02d:%02d - %s", record.day, record.month, record.year,
                  record.hour, record.minute, record.passed ? "passed tests" : "failed");
    return QString::fromLatin1(line);
}

}  // namespace

// A single border that cannot be resized, with the system menu, the close
// box and minimise; no maximise.
Tf_show_contest_log::Tf_show_contest_log(QWidget* owner) : QMdiSubWindow(owner, minimizable_child_flags) {
    setObjectName("f_show_contest_log");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Contest Log");
    setFont(platform::form_font(11));

    auto* client = new QWidget;
    client->setObjectName("client_area");
    client->setFixedSize(design_client_size);

    Label2 = platform::make_label(client, "Label2", "User", QPoint(8, 8));

    tv_users = platform::make_control<QTreeWidget>(client, "tv_users", {8, 24, 241, 265});
    tv_users->setHeaderHidden(true);
    tv_users->setColumnCount(1);
    tv_users->setIndentation(19);
    tv_users->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv_users->setSelectionMode(QAbstractItemView::SingleSelection);
    // Long titles scroll sideways instead of being cut.
    tv_users->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tv_users->header()->setStretchLastSection(false);

    Label1 = platform::make_label(client, "Label1", "Submittion:", QPoint(8, 296));

    cb_submittion = platform::make_control<QComboBox>(client, "cb_submittion", {8, 312, 241, 21});
    cb_submittion->setEditable(false);

    RadioGroup1 = platform::make_frame(client, "RadioGroup1", "Report detail", {8, 344, 241, 41});
    // The caption on the frame's top line, as a radio group has it, so that
    // the frame runs clear of the buttons placed inside it.
    RadioGroup1->setStyleSheet(
        "QGroupBox#RadioGroup1 { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox#RadioGroup1::title { subcontrol-origin: margin; subcontrol-position: top left; left: 6px;"
        " padding: 0px 2px; }");
    // A style sheet resolves the font anew: the form's font is given again.
    RadioGroup1->setFont(platform::form_font(11));
    // The buttons stand on the form over the frame, as placed there.
    rb_brief = platform::make_radio(client, "rb_brief", "Brief", {16, 360, 89, 17});
    rb_detailed = platform::make_radio(client, "rb_detailed", "Detailed", {112, 360, 113, 17});

    Label3 = platform::make_label(client, "Label3", "Report", QPoint(265, 8));

    m_report = platform::make_control<QPlainTextEdit>(client, "m_report", {264, 24, 417, 361});
    m_report->setReadOnly(true);
    m_report->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_report->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_report->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    QWidget::setTabOrder(tv_users, cb_submittion);
    QWidget::setTabOrder(cb_submittion, rb_brief);
    QWidget::setTabOrder(rb_brief, rb_detailed);
    QWidget::setTabOrder(rb_detailed, m_report);

    set_fixed_client_area(this, client);

    connect(tv_users, &QTreeWidget::itemSelectionChanged, this, &Tf_show_contest_log::OnChange);
    connect(cb_submittion, &QComboBox::currentIndexChanged, this, &Tf_show_contest_log::OnSubmittionChange);
    connect(rb_brief, &QRadioButton::toggled, this, [this](bool on) {
        if (on) OnBrief();
    });
    connect(rb_detailed, &QRadioButton::toggled, this, [this](bool on) {
        if (on) OnDetailed();
    });
}

bool Tf_show_contest_log::load() {
    if (!refresh()) return false;
    int32_t detail = contest_options.report_detail.load();
    (detail == 0 || detail == 1 ? rb_brief : rb_detailed)->setChecked(true);
    loaded_ = true;
    return true;
}

bool Tf_show_contest_log::refresh() {
    free_log_index();
    log_read outcome;
    {
        data_lock_guard hold(refresh_label);
        group_nodes_.assign(static_cast<size_t>(std::max(groups_count, 0)), nullptr);
        user_nodes_.assign(static_cast<size_t>(std::max(users_count, 0)), nullptr);
        problem_lists_.assign(user_nodes_.size(), {});
        build_tree();
        outcome = scan_contest_log();
    }
    // The boxes wait for the operator once the lock is left, so that the
    // server's threads are not held meanwhile.
    if (outcome == log_read::cannot_open) {
        fail_to_read();
        return false;
    }
    if (outcome == log_read::does_not_fit) tell_damaged_record();
    return true;
}

// Every group in id order, removed ones and groups 0 and 1 too; under each
// its users in index order, removed ones too. A user whose group id names no
// group goes under a node of its own after the groups.
void Tf_show_contest_log::build_tree() {
    const QSignalBlocker quiet(tv_users);
    tv_users->clear();
    no_group_node_ = nullptr;
    for (int32_t g = 0; g < groups_count; ++g) {
        auto* node = new QTreeWidgetItem(tv_users, QStringList(platform::from_system_text(groups[g].name)));
        group_nodes_[static_cast<size_t>(g)] = node;
    }
    for (int32_t u = 0; u < users_count; ++u) {
        int32_t g = users[u].group_id;
        QTreeWidgetItem* parent = g >= 0 && g < groups_count ? group_nodes_[static_cast<size_t>(g)] : nullptr;
        if (!parent) {
            if (!no_group_node_) no_group_node_ = new QTreeWidgetItem(tv_users, QStringList(no_group_text));
            parent = no_group_node_;
        }
        auto* node = new QTreeWidgetItem(parent, QStringList(platform::from_system_text(users[u].name)));
        user_nodes_[static_cast<size_t>(u)] = node;
    }
}

log_read Tf_show_contest_log::scan_contest_log() {
    return ::scan_contest_log(contest_options.contest_log_file, [this](const log_record& record, int64_t start) {
        // Records of unknown users, removed users and users of removed
        // groups are passed over.
        int32_t u = find_user(record.user_name.c_str());
        if (u < 0 || u >= static_cast<int32_t>(user_nodes_.size())) return;
        if (add_problem(u, record.directory, start)) add_problem_node(u, record.directory);
    });
}

bool Tf_show_contest_log::add_problem(int32_t user_index, const std::string& directory, int64_t offset) {
    std::vector<log_problem_node>& list = problem_lists_[static_cast<size_t>(user_index)];
    for (log_problem_node& node : list)
        if (node.directory == directory) {
            node.offsets.push_back(offset);
            return false;
        }
    list.insert(list.begin(), log_problem_node{directory, {offset}});
    return true;
}

// The problem's title, or its directory when the configuration gives none,
// as the user's first child.
void Tf_show_contest_log::add_problem_node(int32_t user_index, const std::string& directory) {
    char* title = nullptr;
    get_problem_title(directory.c_str(), &title, nullptr);
    QString text = platform::from_system_text(title ? std::string_view(title) : std::string_view(directory));
    release(title);
    const QSignalBlocker quiet(tv_users);
    user_nodes_[static_cast<size_t>(user_index)]->insertChild(0, new QTreeWidgetItem(QStringList(text)));
}

void Tf_show_contest_log::OnChange() {
    if (tv_users->selectedItems().isEmpty()) return;
    int32_t u = -1;
    int32_t k = -1;
    if (!selected_problem(u, k)) {
        clear_record();
        return;
    }
    // A listing that closed the window has released the index: nothing
    // more may read it.
    if (!list_submissions(u, k)) return;
    show_report_content(u, k);
}

bool Tf_show_contest_log::selected_problem(int32_t& user_index, int32_t& position) const {
    const QList<QTreeWidgetItem*> selected = tv_users->selectedItems();
    if (selected.isEmpty()) return false;
    QTreeWidgetItem* parent = selected.first()->parent();
    if (!parent) return false;
    auto found = std::find(user_nodes_.begin(), user_nodes_.end(), parent);
    if (found == user_nodes_.end()) return false;
    user_index = static_cast<int32_t>(std::distance(user_nodes_.begin(), found));
    position = parent->indexOfChild(selected.first());
    return true;
}

const Tf_show_contest_log::log_problem_node* Tf_show_contest_log::indexed_problem(int32_t user_index,
                                                                                  int32_t position) const {
    if (user_index < 0 || static_cast<size_t>(user_index) >= problem_lists_.size()) return nullptr;
    const std::vector<log_problem_node>& list = problem_lists_[static_cast<size_t>(user_index)];
    if (position < 0 || static_cast<size_t>(position) >= list.size()) return nullptr;
    return &list[static_cast<size_t>(position)];
}

void Tf_show_contest_log::clear_record() {
    {
        const QSignalBlocker quiet(cb_submittion);
        cb_submittion->clear();
    }
    m_report->clear();
}

// One line per record that still fits the file, the last in the file first.
bool Tf_show_contest_log::list_submissions(int32_t user_index, int32_t position) {
    const log_problem_node* node = indexed_problem(user_index, position);
    if (!node) return false;
    std::vector<log_record> records;
    log_read outcome = read_log_records(contest_options.contest_log_file, node->offsets, records);
    if (outcome == log_read::cannot_open) {
        fail_to_read();
        return false;
    }
    {
        const QSignalBlocker quiet(cb_submittion);
        cb_submittion->clear();
        for (const log_record& record : records) cb_submittion->insertItem(0, submission_line(record));
        cb_submittion->setCurrentIndex(records.empty() ? -1 : 0);
    }
    if (outcome == log_read::does_not_fit) tell_damaged_record();
    return true;
}

// Item i of the list stands for the record at offsets[n - 1 - i], n being
// the number of lines listed: the records from the first one that no longer
// fitted on are not listed.
void Tf_show_contest_log::show_report_content(int32_t user_index, int32_t position) {
    const log_problem_node* node = indexed_problem(user_index, position);
    if (!node) return;
    int32_t item = cb_submittion->currentIndex();
    int32_t listed = cb_submittion->count();
    if (item < 0 || listed > static_cast<int32_t>(node->offsets.size())) {
        m_report->clear();
        return;
    }
    int64_t offset = node->offsets[static_cast<size_t>(listed - 1 - item)];
    log_record record;
    std::string report;
    log_read outcome = read_log_report(contest_options.contest_log_file, offset, record, report);
    if (outcome == log_read::cannot_open) {
        fail_to_read();
        return;
    }
    char* text = nullptr;
    int32_t detail = rb_detailed->isChecked() ? 2 : 1;
    if (outcome == log_read::ok && report_to_text(report.data(), record.report_length, detail, true, &text)) {
        m_report->setPlainText(platform::from_system_text(text));
        release(text);
    } else {
        m_report->setPlainText("Failed to load the checker report.");
    }
    if (outcome == log_read::does_not_fit) tell_damaged_record();
}

void Tf_show_contest_log::OnSubmittionChange() {
    int32_t u = -1;
    int32_t k = -1;
    if (selected_problem(u, k)) show_report_content(u, k);
}

void Tf_show_contest_log::OnBrief() {
    OnSubmittionChange();
}

void Tf_show_contest_log::OnDetailed() {
    OnSubmittionChange();
}

void Tf_show_contest_log::fail_to_read() {
    warn_operator("Failed to read the contest log file.");
    // While the window is being opened its opener drops it instead.
    if (loaded_) close();
}

void Tf_show_contest_log::tell_damaged_record() {
    if (damaged_told_) return;
    damaged_told_ = true;
    warn_operator(damaged_record_text);
}

void Tf_show_contest_log::free_log_index() {
    group_nodes_.clear();
    user_nodes_.clear();
    problem_lists_.clear();
}

void Tf_show_contest_log::closeEvent(QCloseEvent* event) {
    QMdiSubWindow::closeEvent(event);
    if (!event->isAccepted()) return;
    free_log_index();
}
