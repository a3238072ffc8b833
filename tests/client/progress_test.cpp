/*
 * Checks the progress window's moving band by calling its timer handler by hand and reading the
 * pixels of band_image and of the drawn widget. The band position is a global shared by every
 * Tf_progress, so each test or case resets it to zero before making a window. The fixture window's
 * timer is stopped, so that only explicit ticks move it. The last two tests run the window's modal
 * wait and check what ends it.
 */
#include <gtest/gtest.h>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <set>

#include "client/progress.h"
#include "qt_application.h"

namespace {

QApplication& app = client_test::application();

class progress_test : public ::testing::Test {
protected:
    void SetUp() override {
        band_position = 0;
        window.timer->stop();  // ticks are driven by hand
    }

    void ticks(int count) {
        // Each call is one tick, which moves band_position on by two.
        for (int i = 0; i < count; ++i) window.timerTimer();
    }

    // The band as the window shows it.
    QImage shown_band() { return window.amusement->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    Tf_progress window;
};

QColor blue(int value) {
    return QColor(0, 0, value);
}

TEST_F(progress_test, starts_as_a_background_band_with_its_timer_at_50_ms) {
    Tf_progress fresh;
    EXPECT_TRUE(fresh.timer->isActive());
    EXPECT_EQ(fresh.timer->interval(), 50);
    EXPECT_EQ(fresh.band_image().size(), QSize(273, 9));
    // Columns 0, 136 and 272 are the two ends and the middle of the 273-column band.
    for (int x : {0, 136, 272}) EXPECT_EQ(fresh.band_image().pixelColor(x, 4), button_face_colour()) << x;
    EXPECT_EQ(fresh.description->text(), "description");
}

// Columns and their colours after k ticks (two steps each), whole height.
TEST_F(progress_test, the_band_is_drawn_column_by_column) {
    struct column {
        int x;
        QColor colour;
    };
    // Columns are checked at rows 0 and 8, the top and bottom of the 9-pixel band, both in the
    // drawn widget and in band_image.
    struct {
        int ticks;
        std::vector<column> columns;
    } cases[] = {
        {1, {{0, blue(254)}, {1, blue(255)}, {2, button_face_colour()}}},
        // The tail is still unerased after 100 ticks: the head is at 199.
        {100, {{0, blue(254)}, {99, blue(155)}, {100, blue(156)}, {199, blue(255)}, {200, button_face_colour()}}},
        // Tick 101 erases columns 0 and 1.
        {101,
         {{0, button_face_colour()}, {1, button_face_colour()}, {2, blue(254)}, {101, blue(155)}, {201, blue(255)}}},
        // Wrapped round: head 299 at column 26, columns 27 to 99 background.
        {150,
         {{26, blue(255)},
          {0, blue(229)},
          {272, blue(228)},
          {199, blue(155)},
          {100, blue(254)},
          {27, button_face_colour()},
          {99, button_face_colour()}}},
    };
    // Worked example, the wrapped case: 150 ticks give position 300, and the band covers positions
    // 100 to 299. Column 100 holds the tail at 254 and column 199 the darkest value, 155.
    // Positions 272 and 273 wrap to columns 272 and 0, with 228 and 229.
    for (const auto& c : cases) {
        band_position = 0;
        Tf_progress fresh;
        fresh.timer->stop();
        for (int i = 0; i < c.ticks; ++i) fresh.timerTimer();
        EXPECT_EQ(band_position, 2 * c.ticks);
        QImage shown = fresh.amusement->grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (const column& col : c.columns)
            for (int y : {0, 8}) {
                EXPECT_EQ(shown.pixelColor(col.x, y), col.colour) << "ticks " << c.ticks << " column " << col.x;
                EXPECT_EQ(fresh.band_image().pixelColor(col.x, y), col.colour);
            }
    }
}

TEST_F(progress_test, once_wrapped_the_band_covers_200_columns_and_73_show_the_background) {
    for (int k : {150, 200, 411}) {
        band_position = 0;
        Tf_progress fresh;
        fresh.timer->stop();
        for (int i = 0; i < k; ++i) fresh.timerTimer();
        int background = 0;
        for (int x = 0; x < 273; ++x)
            if (fresh.band_image().pixelColor(x, 4) == button_face_colour()) ++background;
        // The 273 columns less the 200 that the band covers leave 73, at every wrapped tick count
        // tried.
        EXPECT_EQ(background, 73) << k << " ticks";
    }
}

TEST_F(progress_test, the_band_goes_on_from_where_an_earlier_window_left_it) {
    ticks(3);
    Tf_progress second;
    second.timer->stop();
    second.timerTimer();
    // Three ticks of the fixture window left the shared position at 6; the second window's one
    // tick makes it 8.
    EXPECT_EQ(band_position, 8);
    EXPECT_EQ(second.band_image().pixelColor(7, 0), blue(255));
    // Column 0 is drawn in the new window though its only tick covered positions 6 and 7. The new
    // window therefore draws from the shared position, not from its own ticks alone.
    EXPECT_EQ(second.band_image().pixelColor(0, 0), blue(248));
}

TEST_F(progress_test, the_real_timer_moves_the_band) {
    window.timer->start();
    QTest::qWait(300);
    // 300 ms at a 50 ms interval gives room for several ticks; only two are required, which leaves
    // slack for a slow run.
    EXPECT_GE(band_position, 4);
}

// Hiding the window leaves it modal; only closing it ends its modal loop,
// and closing stops the band.
TEST_F(progress_test, only_closing_ends_the_modal_wait) {
    window.timer->start();
    bool hidden_then_waited = false;
    QTimer::singleShot(10, &window, [&] { window.hide(); });
    QTimer::singleShot(150, &window, [&] {
        hidden_then_waited = true;
        window.close();
    });
    // Returns only after the close at 150 ms, not after the hide at 10 ms.
    window.show_modal();
    EXPECT_TRUE(hidden_then_waited);
    EXPECT_FALSE(window.timer->isActive());
    EXPECT_FALSE(window.isVisible());
}

TEST_F(progress_test, cancel_ends_the_modal_wait_by_ending_the_program) {
    window.timer->start();
    QTimer::singleShot(10, window.cancel, &QPushButton::click);
    window.show_modal();
    // Cancel ends the wait by asking the program to end. The timer keeps running because the
    // window was never closed.
    EXPECT_TRUE(window.timer->isActive()) << "the window was not closed";
    // Any later modal wait returns at once, as the program is ending.
    Tf_progress later;
    later.show_modal();
    // Clears the exit request, so that the event loops of later tests run.
    client_test::clear_exit_request();
}

}  // namespace
