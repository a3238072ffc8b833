#pragma once
// The contest log viewer: a tree of the groups, their participants and the
// problems that each participant has records for in the contest log file
// (engine/contest/contest_log.h); for the chosen participant and problem the
// list of the records, latest first; and the chosen record's checker report,
// brief or detailed. The tree and the index of record offsets are built once,
// when the window opens; the lines and the report are read from the file
// anew at every selection. At most one is open (console/openers.h).
//
// A record that does not fit the file ends what the viewer reads of it: the
// records before it are shown, and a box says so once per window.
#include <QMdiSubWindow>
#include <QSize>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
enum class log_read;

class Tf_show_contest_log : public QMdiSubWindow {
public:
    // Builds the controls with an empty tree; load() fills it. The window
    // destroys itself when it closes; adding it to the frame's MDI area is
    // the opener's part.
    explicit Tf_show_contest_log(QWidget* owner = nullptr);

    static constexpr QSize design_client_size{696, 396};

    QLabel* Label2;
    QTreeWidget* tv_users;
    QLabel* Label1;
    QComboBox* cb_submittion;
    QGroupBox* RadioGroup1;
    QRadioButton* rb_brief;
    QRadioButton* rb_detailed;
    QLabel* Label3;
    QPlainTextEdit* m_report;

    // The second step of creation: refresh, then "Brief" chosen for
    // report_detail 0 or 1 and "Detailed" otherwise. False when the contest
    // log file cannot be read: the box has been shown, and the window must
    // not be shown but deleted.
    bool load();

    // Builds the tree and the index anew; false when the file cannot be read
    // (after the box).
    bool refresh();

    void OnChange();
    void OnSubmittionChange();
    void OnBrief();
    void OnDetailed();

    // The text of the box that tells of a record that does not fit the file.
    static const char* const damaged_record_text;
    // The node of the users whose group id names no group; null when every
    // user has a group.
    QTreeWidgetItem* no_group_node() const { return no_group_node_; }

protected:
    // Every way the window closes: the window is destroyed, the viewer counts
    // as closed and the index is released.
    void closeEvent(QCloseEvent* event) override;

private:
    // One (user, problem directory) of the log: its records' start offsets
    // in file order.
    struct log_problem_node {
        std::string directory;
        std::vector<int64_t> offsets;
    };

    void build_tree();
    log_read scan_contest_log();
    // Adds a record to the index; true when the problem is new for the user.
    bool add_problem(int32_t user_index, const std::string& directory, int64_t offset);
    void add_problem_node(int32_t user_index, const std::string& directory);
    // Fills cb_submittion; false when the window closed because the file
    // could not be read.
    bool list_submissions(int32_t user_index, int32_t position);
    void show_report_content(int32_t user_index, int32_t position);
    void free_log_index();

    // The user index and problem position of the selected tree node; false
    // when no problem node is selected.
    bool selected_problem(int32_t& user_index, int32_t& position) const;
    // The index's problem for a user index and position; null when the index
    // holds none (also once it has been released).
    const log_problem_node* indexed_problem(int32_t user_index, int32_t position) const;
    void clear_record();
    // The failure box; the window then closes.
    void fail_to_read();
    void tell_damaged_record();

    std::vector<QTreeWidgetItem*> group_nodes_;
    std::vector<QTreeWidgetItem*> user_nodes_;
    // Per user index, that user's problems in the order of the user's tree
    // children: the problem whose first record comes last in the file first.
    std::vector<std::vector<log_problem_node>> problem_lists_;
    QTreeWidgetItem* no_group_node_ = nullptr;
    bool damaged_told_ = false;
    // Set once load() succeeded: from then on a failure to read closes the
    // window.
    bool loaded_ = false;
};
