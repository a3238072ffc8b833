#pragma once
// The borderless waiting window shown while the client connects and logs in:
// a one-line description, an animated blue band and a Cancel button. It is
// modal until the first problems list closes it or the program is ended; only
// closing it ends its modal loop, hiding it does not. Closing it from outside
// the program is its Cancel.
#include <QImage>
#include <QWidget>

#include "client/modal_wait.h"

class QBrush;
class QLabel;
class QPushButton;
class QTimer;

// Head column of the band, counted without wrap-around; never reset.
extern int band_position;
// Fills the band image with the button-face colour; made by the first window.
extern QBrush* background_brush;

class Tf_progress : public QWidget {
public:
    explicit Tf_progress(QWidget* owner = nullptr);

    QLabel* amusement;
    QPushButton* cancel;
    QTimer* timer;
    QLabel* description;

    void timerTimer();
    void cancelClick();
    void OnClose();

    // Shows the window modally and returns once it has been closed, or at
    // once when the program has been asked to end.
    void show_modal();

    // The band as it is drawn (amusement's canvas).
    const QImage& band_image() const { return canvas_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void band_step();
    void draw_column(int column, QColor colour);

    QImage canvas_;
    modal_wait modal_;
};

// The progress window while it exists; null once the first problems list
// has closed it.
extern Tf_progress* f_progress;

// The colour of buttons and dialog backgrounds.
QColor button_face_colour();
