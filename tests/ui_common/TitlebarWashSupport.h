#pragma once

// The accent wash over the toolbar area of a shown window, read from its
// pixels on the screen: what the window shows with its title-bar overlay
// against what it shows with the overlay hidden.

#include "foundation/widgets/ApplyAppearance.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <chrono>
#include <optional>

namespace vardun::testing {

struct TitlebarWash {
    int toolbarPixels = 0;      // the area between the menu bar and the central widget
    int washedInToolbar = 0;    // of those, the pixels the overlay changes
    int washedTowardAccent = 0; // of those, the ones it moves toward the accent's blue
    int washedJustBelow = 0;    // changed pixels less than `reach` below the central widget's top
    int washedBelow = 0;        // changed pixels further down
};

// The window's pixels once they stop changing (a palette change renders
// some views again a turn of the loop later).
inline QImage shownPixels(QMainWindow& window)
{
    QImage last;
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
        QImage now = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        if (now == last)
            break;
        last = std::move(now);
        spinFor(std::chrono::milliseconds(20));
    }
    return last;
}

// None when the window has no overlay.
inline std::optional<TitlebarWash> titlebarWash(QMainWindow& window, int reach)
{
    auto* overlay = window.findChild<QWidget*>(QStringLiteral("TitlebarGlassOverlay"));
    if (!overlay || !window.centralWidget())
        return std::nullopt;
    const QImage with = shownPixels(window);
    overlay->hide();
    const QImage without = shownPixels(window);
    overlay->show();
    QCoreApplication::processEvents();
    const QWidget* menu = window.menuWidget();
    const int top = menu && menu->isVisible() ? menu->geometry().bottom() + 1 : 0;
    const int centralTop = window.centralWidget()->y();
    TitlebarWash wash;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            const QRgb a = with.pixel(x, y);
            const QRgb b = without.pixel(x, y);
            const bool inToolbar = y >= top && y < centralTop;
            wash.toolbarPixels += inToolbar;
            if (a == b)
                continue;
            if (inToolbar) {
                ++wash.washedInToolbar;
                wash.washedTowardAccent += qBlue(a) - qRed(a) > qBlue(b) - qRed(b);
            } else if (y >= centralTop + reach) {
                ++wash.washedBelow;
            } else if (y >= centralTop) {
                ++wash.washedJustBelow;
            }
        }
    }
    return wash;
}

// Brings `window` to the front, or `other` when `active` is false, as a
// click on it does.
inline bool makeActive(QMainWindow& window, QWidget& other, bool active)
{
    QWidget& target = active ? static_cast<QWidget&>(window) : other;
    target.show();
    target.activateWindow();
    return QTest::qWaitForWindowActive(&target) && spinUntil([&] { return window.isActiveWindow() == active; });
}

// The shown window's wash: over its toolbar area (and `reach` below it) in
// the light appearance while the window is active; none in the background,
// none in the dark appearance.
inline void expectWashOnlyWhileActiveInLight(QMainWindow& window, int reach)
{
    // A steady caret: a blink between two pictures is no wash.
    const auto restore = qScopeGuard([flashTime = QApplication::cursorFlashTime()] {
        applyAppearance(Appearances::system);
        QApplication::setCursorFlashTime(flashTime);
    });
    QApplication::setCursorFlashTime(0);
    applyAppearance(Appearances::light);
    QWidget other;
    other.resize(100, 100);
    ASSERT_TRUE(makeActive(window, other, true));
    std::optional<TitlebarWash> wash = titlebarWash(window, reach);
    ASSERT_TRUE(wash) << "the window has a title-bar overlay";
    EXPECT_GT(wash->washedInToolbar, wash->toolbarPixels / 4) << "washed over the toolbar";
    EXPECT_GT(wash->washedTowardAccent, wash->washedInToolbar * 9 / 10) << "in the accent";
    if (reach > 0)
        EXPECT_GT(wash->washedJustBelow, 0) << "reaching below the toolbar";
    EXPECT_EQ(wash->washedBelow, 0) << "faded out below";

    ASSERT_TRUE(makeActive(window, other, false));
    wash = titlebarWash(window, reach);
    EXPECT_EQ(wash->washedInToolbar + wash->washedJustBelow + wash->washedBelow, 0) << "in the background";

    ASSERT_TRUE(makeActive(window, other, true));
    EXPECT_GT(titlebarWash(window, reach)->washedInToolbar, wash->toolbarPixels / 4) << "active again";

    applyAppearance(Appearances::dark);
    wash = titlebarWash(window, reach);
    EXPECT_EQ(wash->washedInToolbar + wash->washedJustBelow + wash->washedBelow, 0) << "dark";
    applyAppearance(Appearances::light);
    EXPECT_GT(titlebarWash(window, reach)->washedInToolbar, wash->toolbarPixels / 4) << "light again";
}

} // namespace vardun::testing
