// The request line in a shown window, driven as a user drives it: a URL
// selected with the pointer or Ctrl+A and copied with Ctrl+C or the
// context menu, the five-line limit lifted by a click and brought back by
// Escape, and the one-time copy tip kept inside the window.

#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "info_bar/InfoGrid.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/TestSupport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QVBoxLayout>

#include <memory>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using namespace std::chrono_literals;

// Long enough to wrap at every width used here, with every character the
// request line once marked for wrapping.
const QString kLongURL = QStringLiteral(
    "https://api.example.test/v2/accounts/48151623/orders/archive/2024/"
    "quarterly-report?format=json&include=items,customer&sort=-created&page=3&token=a%2Fb%3Dc");

class RequestLineTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        QGuiApplication::clipboard()->clear();
    }

    // The line alone in a window `width` wide, above a field that can take
    // the focus from it.
    void show(const QString& url, int width, bool tipShown = true)
    {
        Keys::shownCopyURLHint().set(tipShown);
        auto* layout = new QVBoxLayout(&window);
        line = new RequestLineView;
        layout->addWidget(line);
        other = new QLineEdit(&window);
        layout->addWidget(other);
        layout->addStretch(1);
        line->setValue(RequestLine {QStringLiteral("GET"), url});
        window.resize(width, 700);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(testing::spinUntil([&] { return QApplication::activeWindow() == &window; }, 5s));
    }

    // Where the URL's text is drawn, in the window.
    QWidget* text() const
    {
        QWidget* label = line->urlLabel();
        if (auto* area = qobject_cast<QAbstractScrollArea*>(label))
            return area->viewport();
        return label;
    }
    QPoint inWindow(QPoint at) const { return text()->mapTo(&window, at); }
    int lineSpacing() const { return line->urlLabel()->fontMetrics().lineSpacing(); }

    void press(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(window.windowHandle(), button, {}, inWindow(at));
    }
    void release(QPoint at, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mouseRelease(window.windowHandle(), button, {}, inWindow(at));
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.windowHandle(), static_cast<Qt::Key>(key), modifiers);
    }
    static QString copied() { return QGuiApplication::clipboard()->text(); }

    QWidget window;
    RequestLineView* line = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(RequestLineTest, ASelectionCopiedHandsOnTheURLsOwnCharacters)
{
    const QString url = QStringLiteral("https://example.test/a/b/c?q=1&r=2&s=/x");
    show(url, 420);

    // Ctrl+A, then Ctrl+C; the section filling its rows again meanwhile (the
    // response arriving) keeps the selection.
    press({text()->width() / 2, 4});
    release({text()->width() / 2, 4});
    key(Qt::Key_A, Qt::ControlModifier);
    line->setValue(RequestLine {QStringLiteral("GET"), url});
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied().toStdString(), url.toStdString());

    // Dragged from after the last character back over the first.
    QGuiApplication::clipboard()->clear();
    key(Qt::Key_Escape);
    const QPoint end(text()->width() - 1, text()->height() - 1);
    press(end);
    QTest::mouseMove(window.windowHandle(), inWindow({text()->width() / 2, text()->height() / 2}));
    QTest::mouseMove(window.windowHandle(), inWindow({0, 0}));
    release({0, 0});
    // The X selection, where there is one, holds what the drag chose.
    if (QGuiApplication::clipboard()->supportsSelection())
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection).toStdString(), url.toStdString());
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied().toStdString(), url.toStdString());
}

TEST_F(RequestLineTest, TheContextMenusCopyHandsOnTheURLsOwnCharacters)
{
    show(kLongURL, 300);
    press({text()->width() / 2, 4});
    release({text()->width() / 2, 4});
    key(Qt::Key_A, Qt::ControlModifier);
    // A right click: X11 asks for the menu with the press; elsewhere it is
    // asked for now, and the menu takes the release.
    const QPoint at(text()->width() / 2, lineSpacing() / 2);
    press(at, Qt::RightButton);
    const bool openedByPress = QApplication::activePopupWidget() != nullptr;
    if (!openedByPress) {
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, text()->mapToGlobal(at));
        QApplication::sendEvent(text(), &request);
    }
    QMenu* menu = nullptr;
    ASSERT_TRUE(testing::spinUntil(
        [&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) && menu->isVisible(); }, 5s));
    if (!openedByPress)
        QTest::mouseRelease(menu->windowHandle(), Qt::RightButton, {}, menu->mapFromGlobal(text()->mapToGlobal(at)));
    QAction* copy = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->text().remove(QLatin1Char('&')).startsWith(QStringLiteral("Copy")))
            copy = action;
    }
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->isEnabled());
    QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(copy).center());
    EXPECT_TRUE(testing::spinUntil([] { return !copied().isEmpty(); }, 5s));
    while (auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        QTest::keyClick(open, Qt::Key_Escape);
    EXPECT_EQ(copied().toStdString(), kLongURL.toStdString());
}

TEST_F(RequestLineTest, ALongURLShowsFiveLinesUntilClickedAndEscapeBringsThemBack)
{
    show(kLongURL, 240);
    QWidget* label = line->urlLabel();
    const auto collapsed = [&] {
        return label->height() >= 4.5 * lineSpacing() && label->height() <= 5.9 * lineSpacing();
    };
    EXPECT_TRUE(testing::spinUntil(collapsed, 5s)) << label->height() << " for lines of " << lineSpacing();
    const auto firstLinesShown = [&] {
        const auto* area = qobject_cast<QAbstractScrollArea*>(label);
        return !area || area->verticalScrollBar()->value() == 0;
    };
    EXPECT_TRUE(firstLinesShown());

    // A click shows all of it, and the lines shown stay where they were.
    press({text()->width() / 2, 4});
    release({text()->width() / 2, 4});
    EXPECT_TRUE(testing::spinUntil([&] { return label->height() >= 7 * lineSpacing(); }, 5s)) << label->height();
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copied().toStdString(), kLongURL.toStdString());

    // Escape ends the selection and the whole view.
    key(Qt::Key_Escape);
    EXPECT_TRUE(testing::spinUntil(collapsed, 5s)) << label->height();
    EXPECT_TRUE(firstLinesShown());
    EXPECT_NE(QApplication::focusWidget(), label);

    // So does the focus going elsewhere.
    press({text()->width() / 2, 4});
    release({text()->width() / 2, 4});
    ASSERT_TRUE(testing::spinUntil([&] { return label->height() >= 7 * lineSpacing(); }, 5s));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, other->mapTo(&window, other->rect().center()));
    EXPECT_TRUE(testing::spinUntil(collapsed, 5s)) << label->height();
}

// A new appearance with the same flow shown draws the URL in its colours:
// the host in the window's text colour, not the old one.
TEST_F(RequestLineTest, TheURLTakesTheColoursOfANewAppearance)
{
    const QString url = QStringLiteral("https://example.test/a?b=1");
    show(url, 420);
    const auto hostColour = [&] {
        QTextCursor cursor(line->urlLabel()->document());
        cursor.setPosition(int(url.indexOf(QStringLiteral("example"))) + 1);
        return cursor.charFormat().foreground().color();
    };
    EXPECT_EQ(hostColour(), line->palette().color(QPalette::WindowText));

    struct SystemAppearanceAfter {
        ~SystemAppearanceAfter() { applyAppearance(Appearances::system); }
    } restore;
    applyAppearance(Appearances::dark);
    const QColor text = darkPalette().color(QPalette::WindowText);
    EXPECT_TRUE(testing::spinUntil([&] { return hostColour() == text; }, 5s)) << hostColour().name().toStdString();
    // The section filling its rows again changes nothing.
    line->setValue(RequestLine {QStringLiteral("GET"), url});
    EXPECT_EQ(hostColour(), text);
    EXPECT_EQ(line->urlLabel()->toPlainText().toStdString(), url.toStdString());
}

// The tip stands inside the window for a line at its right edge, as the
// window is made narrower too; presses on the tip or in another window leave
// it, the next press of a key or a button in its own window closes it.
TEST_F(RequestLineTest, TheCopyTipStaysInTheWindowAndClosesWithTheWorkInIt)
{
    auto* layout = new QHBoxLayout(&window);
    layout->addStretch(1);
    line = new RequestLineView;
    line->setFixedWidth(90);
    layout->addWidget(line, 0, Qt::AlignTop);
    line->setValue(RequestLine {QStringLiteral("GET"), QStringLiteral("http://example.test/")});
    window.resize(420, 300);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(testing::spinUntil([&] { return line->copyHint() != nullptr && line->copyHint()->isVisible(); }, 5s));
    QWidget* tip = line->copyHint();
    const auto onScreen = [](const QWidget* widget) {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    };
    const auto inside = [&] { return onScreen(&window).contains(onScreen(tip)); };
    EXPECT_TRUE(inside()) << "tip at " << onScreen(tip).x() << "+" << tip->width() << ", window to "
                          << onScreen(&window).right();
    window.resize(260, 300);
    EXPECT_TRUE(testing::spinUntil(inside, 5s));

    QWidget elsewhere;
    elsewhere.resize(100, 100);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    QTest::mouseClick(elsewhere.windowHandle(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::keyClick(elsewhere.windowHandle(), Qt::Key_Down);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, window.mapFromGlobal(onScreen(tip).center()));
    testing::spinFor(50ms);
    ASSERT_EQ(line->copyHint(), tip);
    EXPECT_TRUE(tip->isVisible());

    window.activateWindow();
    ASSERT_TRUE(testing::spinUntil([&] { return QApplication::activeWindow() == &window; }, 5s));
    QTest::keyClick(window.windowHandle(), Qt::Key_Down);
    EXPECT_TRUE(testing::spinUntil([&] { return line->copyHint() == nullptr; }, 5s));

    // Shown again (to a new user): a click in the window closes it.
    Keys::shownCopyURLHint().set(false);
    line->hide();
    line->show();
    ASSERT_TRUE(testing::spinUntil([&] { return line->copyHint() != nullptr && line->copyHint()->isVisible(); }, 5s));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(10, 250));
    EXPECT_TRUE(testing::spinUntil([&] { return line->copyHint() == nullptr; }, 5s));
}

// The tip's text is yellow in dark, red in light, also when the appearance
// switches while it shows.
TEST_F(RequestLineTest, TheCopyTipFollowsTheAppearance)
{
    const auto restore = qScopeGuard([] { applyAppearance(Appearances::system); });
    applyAppearance(Appearances::light);
    show(QStringLiteral("http://example.test/"), 420, false);
    ASSERT_TRUE(testing::spinUntil([&] { return line->copyHint() != nullptr && line->copyHint()->isVisible(); }, 5s));
    QWidget* tip = line->copyHint();
    EXPECT_EQ(tip->palette().color(QPalette::WindowText), QColor(0xff, 0x2d, 0x55));
    applyAppearance(Appearances::dark);
    QCoreApplication::processEvents();
    ASSERT_EQ(line->copyHint(), tip);
    EXPECT_EQ(tip->palette().color(QPalette::WindowText), QColor(0xff, 0xd6, 0x0a));
    EXPECT_EQ(tip->palette().color(QPalette::Window), darkPalette().color(QPalette::Window)) << "its background";
}

// A tab taken out of its group shows its line in a window of its own: the
// tip goes along, inside that window and by the method, and the window it
// left may go.
TEST_F(RequestLineTest, TheCopyTipGoesAlongWhenTheLineMovesToAnotherWindow)
{
    auto* page = new QWidget(&window);
    auto* layout = new QVBoxLayout(page);
    line = new RequestLineView;
    layout->addWidget(line);
    layout->addStretch(1);
    (new QVBoxLayout(&window))->addWidget(page);
    line->setValue(RequestLine {QStringLiteral("GET"), QStringLiteral("http://example.test/")});
    window.resize(420, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(testing::spinUntil([&] { return line->copyHint() != nullptr && line->copyHint()->isVisible(); }, 5s));
    QPointer<QWidget> tip = line->copyHint();

    auto own = std::make_unique<QWidget>();
    own->resize(420, 300);
    page->setParent(own.get());
    (new QVBoxLayout(own.get()))->addWidget(page);
    page->show();
    own->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(own.get()));
    window.hide();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->parentWidget(), own.get());
    EXPECT_TRUE(tip->isVisible());
    EXPECT_TRUE(own->rect().contains(QRect(tip->pos(), tip->size())));
    own.reset();
    EXPECT_FALSE(tip) << "it went with the window showing it";
}

} // namespace
} // namespace vardun
