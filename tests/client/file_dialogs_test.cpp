// The source file dialog as a contestant works it: a typed full path of an
// existing file is taken whatever kind is selected, switching the kind keeps
// Open usable, and the completion list goes with the dialog.
#include <gtest/gtest.h>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "client/file_dialogs.h"
#include "dispatch_harness.h"
#include "platform/qt/form_font.h"
#include "qt_application.h"
#include "tests/support/temp_dir.h"

namespace {

QApplication& app = client_test::application();

class file_dialogs_test : public test_support::in_temp_dir {
protected:
    void SetUp() override {
        test_support::write_file(dir_.path() + "/sources/sum.cpp", "int main() {}\n");
        test_support::write_file(dir_.path() + "/sources/notes.txt", "x\n");
        owner.setFont(platform::form_font(11));
        dialog = new QFileDialog(&owner);
        set_up_open_dialog(dialog);
        dialog->setDirectory(QString::fromStdString(dir_.path()));
        dialog->show();
        name = dialog->findChild<QLineEdit*>("fileNameEdit");
        open = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
        // A person types into the focused name field; the dialog treats the
        // field differently while it has no focus.
        dialog->activateWindow();
        name->setFocus();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    }
    void TearDown() override { dialog->hide(); }

    // Types a name as a person would and lets the dialog react to it.
    void type(const std::string& text) {
        name->clear();
        QTest::keyClicks(name, QString::fromStdString(text));
        client_test::wait_until([] { return false; }, 200);
    }

    // The dialog takes the font of the window that owns it, as in the client.
    QWidget owner;
    QFileDialog* dialog = nullptr;
    QLineEdit* name = nullptr;
    QPushButton* open = nullptr;
};

TEST_F(file_dialogs_test, a_typed_path_of_an_existing_file_opens_whatever_kind_is_selected) {
    ASSERT_TRUE(name && open);
    const std::string source = dir_.path() + "/sources/sum.cpp";
    struct typed {
        std::string text;
        bool opens;
    } cases[] = {
        {source, true},
        {"sources/sum.cpp", true},
        {dir_.path() + "/sources/notes.txt", true},
        {dir_.path() + "/sources/missing.cpp", false},
    };
    for (const typed& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(dialog->selectedNameFilter().startsWith("Delphi Source File"));
        type(c.text);
        EXPECT_EQ(open->isEnabled(), c.opens);
    }

    type(source);
    open->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->selectedFiles(), QStringList{QString::fromStdString(source)});
}

TEST_F(file_dialogs_test, switching_the_kind_leaves_open_usable_for_the_typed_file) {
    for (const char* file : {"sum.cpp", "notes.txt"}) {
        SCOPED_TRACE(file);
        type(dir_.path() + "/sources/" + file);
        auto* kinds = dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(kinds, nullptr);
        // Through every kind and back to the first, as a person picks them.
        for (int step = 0; step < 2 * (kinds->count() - 1); ++step) {
            kinds->setFocus();
            QTest::keyClick(kinds, step < kinds->count() - 1 ? Qt::Key_Down : Qt::Key_Up);
            client_test::wait_until([] { return false; }, 100);
            EXPECT_TRUE(open->isEnabled()) << kinds->currentText().toStdString();
        }
        EXPECT_EQ(kinds->currentIndex(), 0);
    }
}

TEST_F(file_dialogs_test, the_completion_list_closes_with_the_dialog) {
    QCompleter* completer = name->completer();
    ASSERT_NE(completer, nullptr);
    completer->complete();
    completer->popup()->show();
    ASSERT_TRUE(completer->popup()->isVisible());
    dialog->reject();
    EXPECT_FALSE(completer->popup()->isVisible());
}

}  // namespace
