#include "console/sel_directory.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "console/server_caption.h"
#include "engine/base/logs.h"
#include "platform/qt/form_font.h"
#include "platform/qt/message_box.h"

Tf_select_directory* f_select_directory = nullptr;

namespace {

directory_dialog_runner runner;

// Room for the longest path the chooser saves, as the file system names it.
constexpr size_t saved_directory_size = 1040;

}  // namespace

void set_directory_dialog_runner(directory_dialog_runner new_runner) {
    runner = std::move(new_runner);
}

// Not an MDI child: a window of its own, centred, a fixed single border with
// the system menu only; hidden until shown modally.
Tf_select_directory::Tf_select_directory(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint) {
    setObjectName("f_select_directory");
    setWindowTitle("Select Directory");
    setFont(platform::form_font(11));
    setFixedSize(374, 242);

    directory = new QTreeView(this);
    directory->setObjectName("directory");
    directory->setHeaderHidden(true);
    directory->setGeometry(8, 8, 270, 193);
    read_directories(false);

    drive = new QComboBox(this);
    drive->setObjectName("drive");
    drive->setGeometry(8, 209, 270, 25);
    for (const QFileInfo& root : QDir::drives()) drive->addItem(QDir::toNativeSeparators(root.absoluteFilePath()));

    b_ok = new QPushButton("&OK", this);
    b_ok->setObjectName("b_ok");
    b_ok->setGeometry(290, 8, 75, 25);
    b_ok->setDefault(true);
    b_cancel = new QPushButton("&Cancel", this);
    b_cancel->setObjectName("b_cancel");
    b_cancel->setGeometry(290, 40, 75, 25);

    connect(b_ok, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(b_cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(drive, &QComboBox::currentIndexChanged, this, &Tf_select_directory::OnChange);

    OnCreate();
}

void Tf_select_directory::OnCreate() {
    saved_directory_ = ".";
    std::vector<char> buffer(saved_directory_size);
    if (getcwd(buffer.data(), buffer.size()) == nullptr) {
        log_message("The directory chooser could not read the working directory (error %d); \".\" is kept.\n", errno);
        platform::message_box(server_caption, "Failed to save the working directory.", platform::box_icon::warning);
        done(QDialog::Rejected);
        return;
    }
    saved_directory_ = buffer.data();
    choose(saved_directory_);
}

// A model that watches its directories rereads one at each change of a file
// in it, and the server's logs in the contest folder change many times a
// second while a room logs in: so the tree is read afresh, and watched, only
// while the chooser is shown.
void Tf_select_directory::read_directories(bool watch) {
    const std::string current = directories_ ? chosen_directory() : std::string();
    QFileSystemModel* old = directories_;
    directories_ = new QFileSystemModel(this);
    directories_->setOption(QFileSystemModel::DontWatchForChanges, !watch);
    directories_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    // Browsing reads directories by path; the working directory is not used.
    directories_->setRootPath(QDir::rootPath());
    directory->setModel(directories_);
    for (int column = 1; column < directories_->columnCount(); ++column) directory->hideColumn(column);
    delete old;
    if (!current.empty()) choose(current);
}

void Tf_select_directory::OnChange() {
    choose(QFile::encodeName(QDir::fromNativeSeparators(drive->currentText())).toStdString());
}

void Tf_select_directory::choose(const std::string& path) {
    QModelIndex place = directories_->index(QFile::decodeName(path.c_str()));
    if (!place.isValid()) return;
    directory->setCurrentIndex(place);
    directory->scrollTo(place);
}

std::string Tf_select_directory::chosen_directory() const {
    QModelIndex place = directory->currentIndex();
    if (!place.isValid()) return {};
    return QFile::encodeName(directories_->filePath(place)).toStdString();
}

int Tf_select_directory::ShowModal() {
    read_directories(true);
    const int result = runner ? runner(*this) : exec();
    // The choice stays as it was made, even when its directory went since.
    directories_->setOption(QFileSystemModel::DontWatchForChanges, true);
    return result;
}

void Tf_select_directory::done(int result) {
    QDialog::done(result);
    if (chdir(saved_directory_.c_str()) != 0)
        log_message("The directory chooser could not set the working directory back to %s (error %d).\n",
                    saved_directory_.c_str(), errno);
}
