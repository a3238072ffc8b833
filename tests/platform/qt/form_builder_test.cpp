// The controls the forms are made of: each found by its name, of its kind,
// at its place, showing its caption.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

#include "platform/qt/form_builder.h"
#include "tests/support/qt_application.h"

namespace {

// One case per control: the class it must be, the object name it must carry, a factory that builds
// it on a given form, and the geometry and caption it must end up with.
struct made_control {
    const char* kind;
    const char* name;
    std::function<QWidget*(QWidget*)> make;
    QRect place;
    QString caption;  // as the control shows it
};

// Tries the casts in turn and returns the first match. QAbstractButton covers push, radio and
// check buttons alike. A control of none of these kinds, such as the QTabWidget, yields an empty
// string, which is what its case expects.
QString shown_caption(QWidget* control) {
    if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
    if (auto* frame = qobject_cast<QGroupBox*>(control)) return frame->title();
    if (auto* edit = qobject_cast<QLineEdit*>(control)) return edit->text();
    return QString();
}

TEST(FormBuilder, EachControlIsNamedPlacedAndCaptioned) {
    // Widgets cannot be built before an application object exists, so this call comes before any
    // form is made.
    test_support::application();
    const made_control cases[] = {
        {"QLabel",
         "Label4",
         [](QWidget* form) { return platform::make_label(form, "Label4", "Member of", QRect(16, 212, 64, 17)); },
         {16, 212, 64, 17},
         "Member of"},
        {"QLineEdit",
         "e_server",
         [](QWidget* form) {
             // make_edit takes no caption, so the edit's text is expected to stay empty.
             return platform::make_edit(form, "e_server", {64, 72, 169, 21});
         },
         {64, 72, 169, 21},
         ""},
        {"QPushButton",
         "b_login",
         [](QWidget* form) {
             // The ampersand is expected verbatim, because QAbstractButton::text keeps the
             // mnemonic marker rather than stripping it.
             return platform::make_button(form, "b_login", "&Login", {80, 104, 75, 25});
         },
         {80, 104, 75, 25},
         "&Login"},
        {"QRadioButton",
         "rb_brief",
         [](QWidget* form) {
             return platform::make_radio(form, "rb_brief", "Brief", {16, 360, 89, 17});
         },
         {16, 360, 89, 17},
         "Brief"},
        {"QCheckBox",
         "cb_personal",
         [](QWidget* form) {
             return platform::make_check_box(form, "cb_personal", "Personal", {8, 8, 97, 17});
         },
         {8, 8, 97, 17},
         "Personal"},
        {"QGroupBox",
         "RadioGroup1",
         [](QWidget* form) {
             return platform::make_frame(form, "RadioGroup1", "Report Type", {8, 8, 105, 97});
         },
         {8, 8, 105, 97},
         "Report Type"},
        {"QTabWidget",
         "pages",
         [](QWidget* form) {
             // make_control is generic over the widget type. A tab widget has no caption, so its
             // expected caption is empty.
             return platform::make_control<QTabWidget>(form, "pages", {8, 8, 497, 321});
         },
         {8, 8, 497, 321},
         ""},
    };
    // Each case gets a fresh form on the stack. No earlier control can then be found by findChild,
    // and the control goes with the form as its child at the end of the iteration.
    for (const made_control& c : cases) {
        QWidget form;
        QWidget* control = c.make(&form);
        EXPECT_EQ(control->parentWidget(), &form) << c.kind;
        // The class name must match exactly, so a subclass of the expected kind would fail here.
        EXPECT_STREQ(control->metaObject()->className(), c.kind);
        // Finding the control by its object name shows that the factory set the name.
        EXPECT_EQ(form.findChild<QWidget*>(c.name), control) << c.kind;
        EXPECT_EQ(control->geometry(), c.place) << c.kind;
        EXPECT_EQ(shown_caption(control), c.caption) << c.kind;
    }
}

// A label put at a corner takes the size its caption needs, whatever the
// caption's length: a longer caption is never cut to a fixed width.
TEST(FormBuilder, LabelAtACornerIsAsLargeAsItsCaption) {
    test_support::application();
    QWidget form;
    for (const char* caption : {"Login", "Confirm New Password:", "Path To Contest Log File"}) {
        // This overload takes only a point, so the label's size is left for make_label to choose.
        QLabel* label = platform::make_label(&form, "Label1", caption, QPoint(8, 40));
        EXPECT_EQ(label->pos(), QPoint(8, 40)) << caption;
        EXPECT_EQ(label->size(), label->sizeHint()) << caption;
        EXPECT_EQ(label->text(), caption);
        // Each label is deleted before the next one is made under the same name, so the form never
        // holds two of them.
        delete label;
    }
}

// Pages come after the ones the tab control has, each under its caption.
TEST(FormBuilder, PagesAreAddedInOrderUnderTheirCaptions) {
    test_support::application();
    QTabWidget pages;
    const char* const captions[] = {"Problems", "Reports", "Ranking"};
    const char* const names[] = {"TabSheet1", "TabSheet2", "TabSheet3"};
    // The tab widget starts empty, so the i-th page added must sit at index i.
    for (int i = 0; i < 3; ++i) {
        QWidget* page = platform::make_page(&pages, names[i], captions[i]);
        EXPECT_EQ(pages.indexOf(page), i);
        EXPECT_EQ(pages.tabText(i), captions[i]);
        EXPECT_EQ(page->objectName(), names[i]);
    }
}

}  // namespace
