/*
 * Carries a server's description document to disk and on to a desktop program: save_description
 * strips any folder from the proposed name, lets the contestant choose the path, stores the bytes
 * with store_document, then asks the shell to open a known kind.
 */
#include "client/save_description.h"

#include <QFile>
#include <QFileDialog>
#include <cctype>
#include <cstdio>

#include "client/client_boxes.h"
#include "client/ui.h"
#include "platform/qt/file_dialog_runner.h"
#include "platform/qt/shell_open.h"
#include "platform/qt/text_codec.h"

namespace {

// Writes the whole document and closes the file; false when any of the three
// steps fails, so that a half-written document is never taken for stored.
bool store_document(const char* path, std::span<const uint8_t> document) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    // An empty document writes nothing and counts as written; the file is still closed, so an
    // empty file is left.
    bool written = document.empty() || std::fwrite(document.data(), 1, document.size(), file) == document.size();
    bool closed = std::fclose(file) == 0;
    return written && closed;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
    if (text.size() < ending.size()) return false;
    std::string_view tail = text.substr(text.size() - ending.size());
    for (size_t i = 0; i < ending.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != ending[i]) return false;
    return true;
}

}  // namespace

std::string unopened_box_text(const char* path) {
    return "The problem description was saved to \"" + platform::to_system_text(QFile::decodeName(path)) +
           "\", but no program could be found to open it.";
}

std::string bare_file_name(std::string_view name) {
    size_t slash = name.find_last_of("/\\");
    std::string_view bare = slash == std::string_view::npos ? name : name.substr(slash + 1);
    // For "dir/.." the part after the slash is "..", so the result is empty.
    if (bare.empty() || bare == "." || bare == "..") return {};
    return std::string(bare);
}

bool opens_with_associated_program(std::string_view name) {
    return ends_with_ignoring_case(name, ".doc") || ends_with_ignoring_case(name, ".rtf") ||
           ends_with_ignoring_case(name, ".txt");
}

void save_description(const wire::description_file& description) {
    // Without the main window there is no save dialog to use.
    if (!f_ui) return;
    // The name comes from the server: it may propose a name, never a folder.
    std::string name = bare_file_name(description.file_name);
    if (name.empty()) return;
    QFileDialog* dialog = f_ui->save_dialog;
    dialog->selectFile(platform::from_system_text(name));
    if (!platform::run_file_dialog(*dialog)) return;
    // The first selected file is taken, in the file system's bytes; an empty list gives an empty
    // path.
    QByteArray path = QFile::encodeName(dialog->selectedFiles().value(0));
    if (!store_document(path.constData(), description.document)) {
        warning_box("Failed to store the file with the problem description (have You closed the previous one?).",
                    box_caption);
        return;
    }
    // The kind is judged by the chosen path, not the offered name, so a file renamed to another
    // kind is not opened.
    if (opens_with_associated_program(path.toStdString()))
        platform::shell_open(path.constData(),
                             [path] { information_box(unopened_box_text(path.constData()).c_str(), box_caption); });
}
