#include "client/file_dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

namespace {

QLineEdit* name_field(QFileDialog* dialog) {
    return dialog->findChild<QLineEdit*>("fileNameEdit");
}

// True when the typed name is an existing file, taken from the dialog's
// folder unless it is a full path.
bool names_existing_file(QFileDialog* dialog) {
    QLineEdit* name = name_field(dialog);
    if (!name || name->text().isEmpty()) return false;
    return QFileInfo(QDir(dialog->directory()).absoluteFilePath(name->text())).isFile();
}

// The dialog greys its accept button for any name its selected kind hides,
// including a full path typed by hand, and leaves it grey after the kind is
// switched until the text is edited. The button comes back whenever the
// typed name is an existing file, however the dialog greyed it.
class accept_existing_files : public QObject {
public:
    accept_existing_files(QFileDialog* dialog, QPushButton* accept)
        : QObject(accept), dialog_(dialog), accept_(accept) {
        accept->installEventFilter(this);
        connect(name_field(dialog), &QLineEdit::textChanged, this, &accept_existing_files::update);
        connect(dialog, &QFileDialog::filterSelected, this,
                [this] { QTimer::singleShot(0, this, &accept_existing_files::update); });
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange && !accept_->isEnabled())
            QTimer::singleShot(0, this, &accept_existing_files::update);
        return false;
    }

private:
    void update() {
        if (!accept_->isEnabled() && names_existing_file(dialog_)) accept_->setEnabled(true);
    }

    QFileDialog* dialog_;
    QPushButton* accept_;
};

// The completion list of the name field is a window of its own: it must not
// stay on screen, catching the next click, once the dialog has closed.
void hide_completions_on_close(QFileDialog* dialog) {
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
        if (QLineEdit* name = name_field(dialog))
            if (QCompleter* completer = name->completer()) completer->popup()->hide();
    });
}

// The detail view's Size, Type and Date columns are sized for sample texts in
// the dialog's font; they are sized by what they show instead.
void unclip_columns(QFileDialog* dialog) {
    auto* details = dialog->findChild<QTreeView*>("treeView");
    if (!details) return;
    QHeaderView* header = details->header();
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

}  // namespace

void set_up_open_dialog(QFileDialog* dialog) {
    dialog->setObjectName("open_dialog");
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowTitle("Locate The Source File");
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // The path and the file must exist.
    dialog->setFileMode(QFileDialog::ExistingFile);
    // The contestant sees the kinds' names as they stand ("C++ Source File",
    // no pattern after it). With the details hidden Qt shows a filter's text
    // before its last bracketed pattern list, so a name that carries its
    // pattern itself is followed by the pattern once more.
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters{"Delphi Source File (*.dpr) (*.dpr)", "Free Pascal Source File (*.pas) (*.pas)",
                              "C++ Source File (*.cpp)", "C Source File (*.c)", "Executable (*.exe)"};
    dialog->setNameFilters(filters);
    dialog->selectNameFilter(filters.first());
    dialog->setSizeGripEnabled(true);
    if (auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox"))
        if (QPushButton* open = buttons->button(QDialogButtonBox::Open); open && name_field(dialog))
            new accept_existing_files(dialog, open);
    hide_completions_on_close(dialog);
    unclip_columns(dialog);
}

void set_up_save_dialog(QFileDialog* dialog) {
    dialog->setObjectName("save_dialog");
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowTitle("Store The Description To...");
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // An existing file of the chosen name is overwritten without a question.
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    hide_completions_on_close(dialog);
    unclip_columns(dialog);
}
