#include "client/progress.h"

#include <QApplication>
#include <QBrush>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdint>

#include "client/enter_clicks.h"
#include "platform/qt/form_builder.h"
#include "platform/qt/form_font.h"

Tf_progress* f_progress = nullptr;
int band_position = 0;
QBrush* background_brush = nullptr;

namespace {

constexpr int band_width = 273;
constexpr int band_height = 9;

// A band colour: only the blue part, in 8 bits.
QColor blue(int value) {
    return QColor(0, 0, static_cast<uint8_t>(value));
}

}  // namespace

QColor button_face_colour() {
    return QApplication::palette().color(QPalette::Button);
}

Tf_progress::Tf_progress(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint), canvas_(band_width, band_height, QImage::Format_RGB32) {
    setObjectName("f_progress");
    setWindowTitle("Please wait...");
    setFont(platform::form_font(11));
    setFixedSize(288, 70);
    QPalette face = palette();
    face.setColor(QPalette::Window, button_face_colour());
    setPalette(face);
    setAutoFillBackground(true);

    amusement = platform::make_control<QLabel>(this, "amusement", {8, 24, band_width, band_height});

    cancel = make_enter_button(this, "cancel", "&Cancel", {104, 40, 75, 25});
    connect(cancel, &QPushButton::clicked, this, &Tf_progress::cancelClick);

    timer = new QTimer(this);
    timer->setObjectName("timer");
    timer->setInterval(50);
    connect(timer, &QTimer::timeout, this, &Tf_progress::timerTimer);

    description = platform::make_label(this, "description", "description", QRect(8, 8, 273, 17));

    if (!background_brush) background_brush = new QBrush(Qt::SolidPattern);
    background_brush->setColor(button_face_colour());
    QPainter(&canvas_).fillRect(canvas_.rect(), *background_brush);
    amusement->setPixmap(QPixmap::fromImage(canvas_));

    timer->start();
}

void Tf_progress::draw_column(int column, QColor colour) {
    // A vertical line from row 0 to the last row (the end point is not drawn).
    for (int row = 0; row < band_height; ++row) canvas_.setPixelColor(column, row, colour);
}

void Tf_progress::band_step() {
    const int p = band_position;
    for (int j = p; j >= p - 100 && j >= 0; --j) draw_column(j % band_width, blue(255 - (p - j)));
    for (int j = p - 199; j <= p - 100; ++j)
        if (j >= 0) draw_column(j % band_width, blue(55 + (p - j)));
    if (p >= 200) draw_column((p - 200) % band_width, button_face_colour());
    band_position = p + 1;
}

void Tf_progress::timerTimer() {
    band_step();
    band_step();
    amusement->setPixmap(QPixmap::fromImage(canvas_));
}

void Tf_progress::cancelClick() {
    QCoreApplication::exit(0);
}

void Tf_progress::OnClose() {
    timer->stop();
}

void Tf_progress::closeEvent(QCloseEvent* event) {
    OnClose();
    event->accept();
    // Only the first problems list closes the window from inside the
    // program; a close from outside it (the window manager's close key, say)
    // is the contestant giving up, as with Cancel, and never leads on to a
    // main window that is not logged in.
    if (event->spontaneous()) cancelClick();
    modal_.end();
}

void Tf_progress::show_modal() {
    modal_.run(this);
}
