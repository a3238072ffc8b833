#pragma once
// The ranking window: the full ranking table of one group in a grid, kept up
// to date while results come in, and saved as an HTML page on request. At
// most one is open (console/openers.h).
//
// The grid's fixed top row is its header, holding the table's header row,
// so that it stays in view while the participants' rows scroll; below the
// participants one empty row follows, so the grid shows one row more than
// the table has.
#include <QHash>
#include <QMdiSubWindow>
#include <QSize>
#include <QString>

#include <cstdint>
#include <string>

class QComboBox;
class QFileDialog;
class QLabel;
class QPagedPaintDevice;
class QPushButton;
class QTableWidget;
class QTimer;

class Tf_show_ranking : public QMdiSubWindow {
public:
    // Lists every group, removed ones too, in id order and shows the table
    // of the first, so the grid is filled before the window is first shown.
    // Groups added or renamed later show only in a window opened later. The
    // window destroys itself when it closes; adding it to the frame's MDI
    // area is the opener's part.
    explicit Tf_show_ranking(QWidget* owner = nullptr);

    // The client area of the window as it was laid out.
    static constexpr QSize design_client_size{443, 302};
    // The smallest outer size, frame included; a smaller one snaps back.
    static constexpr QSize smallest_size{448, 256};

    QTableWidget* sg_ranking;
    QLabel* Label1;
    QComboBox* group;
    QTimer* Timer1;
    // Built hidden, and nothing shows it; its click prints the grid on the
    // default printer.
    QPushButton* print;
    QPushButton* save;
    QFileDialog* save_dialog;

    void OnChange();
    // Every 50 ms: a change of results since the last tick refreshes the
    // grid. While another thread holds data_lock the refresh waits for a
    // later tick instead of the window thread waiting for the lock.
    void Timer1Timer();
    void saveClick();
    // Prints the grid's image on the system's default printer; when there is
    // none or the printing fails, "Failed to print the ranking." and the
    // window stays as it was.
    void printClick();

    // The Windows-1251 name of the group chosen in the list; empty when the
    // list is empty.
    std::string chosen_group_name() const;

    // Fills the grid from a fresh full table of the chosen group. With
    // wait_for_lock false gives up, returning false, when data_lock is held
    // elsewhere.
    bool refresh(bool wait_for_lock);

protected:
    // Every way the window closes: the window is destroyed and the ranking
    // window counts as closed.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The grid and the controls below it, from the client area's size.
    void lay_out();
    void size_columns();
    void fit_client_area();
    // The text of a column's header, empty when it has none.
    QString header_text(int column) const;

    QWidget* client_;
    // The client area less the grid, as laid out: kept at every size.
    QSize margin_;
    // A change of results seen while the lock was held elsewhere.
    bool refresh_pending_ = false;
    bool fitted_ = false;
    // The widths the operator gave columns by hand, by the columns'
    // headers; and whether the window is sizing columns itself just now.
    QHash<QString, int> hand_widths_;
    bool sizing_columns_ = false;
};

// Refreshes the window from the chosen group's table; the options window and
// the editors call it after their changes, once they have left the lock.
void update_ranking(Tf_show_ranking* window);

// Writes the full table of group_id as an HTML page to file_name (a
// file-system path), showing "Failed to open the output file." when it
// cannot be written completely. The heading names the group; chosen_name is
// used for a group id that names no group (a group renamed while the window
// was open).
void save_ranking_as_html(const std::string& file_name, int32_t group_id, const std::string& chosen_name);

// One document on device (a printer, or a printer writing a PDF file): the
// grid's image at (10, 10) of its first page. False when the document could
// not be started or ended.
bool print_grid_image(QWidget* grid, QPagedPaintDevice& device);
