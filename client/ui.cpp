#include "client/ui.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <cstdio>
#include <string>

#include "client/chpass.h"
#include "client/form_font.h"
#include "client/problems_list.h"
#include "client/system_text.h"

Tf_ui* f_ui = nullptr;

Tf_ui::Tf_ui(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName("f_ui");
    setWindowTitle("Programming Contest");
    setFont(form_font(11));
    resize(520, 361);

    lb_problems = new QListWidget(this);
    lb_problems->setObjectName("lb_problems");
    lb_problems->setGeometry(16, 32, 473, 241);

    chpass = new QPushButton("Change &Password", this);
    chpass->setObjectName("chpass");
    chpass->setGeometry(390, 284, 100, 25);
    connect(chpass, &QPushButton::clicked, this, [this] { chpassClick(chpass); });
}

void Tf_ui::fill_problems_list() {
    QSignalBlocker quiet(lb_problems);
    lb_problems->clear();
    int k = 0;
    for (problem_node* node = problems_list; node; node = node->next, ++k) {
        std::string label = std::string(1, static_cast<char>('A' + k)) + ". " + node->title;
        lb_problems->addItem(from_system_text(label.c_str()));
    }
}

void Tf_ui::chpassClick(QObject*) {
    Tf_chpass dialog(nullptr);
    dialog.exec();
}

void Tf_ui::closeEvent(QCloseEvent* event) {
    event->accept();
    modal_.end();
}

void Tf_ui::show_modal() {
    modal_.run(this);
}
