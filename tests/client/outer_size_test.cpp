// The windows whose outer size is fixed: the client area first stands for
// it in the design frame, and once the platform reports the window's real
// frame the window with its frame is exactly that size, centred on the
// screen. The offscreen platform reports a frame of its own (2 px a side),
// so the report is seen here as under a window manager.
#include <gtest/gtest.h>
#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <functional>
#include <memory>

#include "client/chpass.h"
#include "client/ui.h"
#include "dispatch_harness.h"
#include "qt_application.h"

namespace {

QApplication& app = client_test::application();

struct sized_window {
    const char* name;
    std::function<QWidget*()> make;
    QSize outer;
};

TEST(outer_size, the_window_with_its_frame_has_the_design_size_and_later_resizes_stay) {
    const sized_window windows[] = {
        {"main window", [] { return new Tf_ui(nullptr); }, {520, 361}},
        {"change password", [] { return new Tf_chpass(nullptr); }, {321, 162}},
    };
    for (const sized_window& c : windows) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> window(c.make());
        EXPECT_EQ(window->size(), c.outer - QSize(8, 27)) << "before the frame is known";

        window->show();
        ASSERT_TRUE(client_test::wait_until([&] { return window->frameGeometry().size() == c.outer; }, 5000))
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        EXPECT_NE(window->size(), c.outer - QSize(8, 27)) << "the platform's frame is not the design's";
        const QPoint off_centre = window->frameGeometry().center() - window->screen()->availableGeometry().center();
        EXPECT_LE(off_centre.manhattanLength(), 1);

        window->resize(600, 400);
        window->hide();
        window->show();
        QApplication::processEvents();
        EXPECT_EQ(window->size(), QSize(600, 400));
    }
}

}  // namespace
