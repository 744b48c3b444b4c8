#pragma once

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace vardun::testing {

// Shows the window in front and makes it the active one, as a click on it
// does; waits until both Qt and the platform have it active. A tool window
// counts as active while its owner is (QWindow::isActive), so the wait is
// for the window itself; and a window the platform activates a moment
// later would take the keys from the next one.
inline void activate(QWidget& window)
{
    window.show();
    window.raise();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(spinUntil([&] {
        return QApplication::activeWindow() == &window && window.windowHandle()
               && QGuiApplication::focusWindow() == window.windowHandle();
    })) << "not active: "
        << window.windowTitle().toStdString() << " " << window.metaObject()->className();
}

} // namespace vardun::testing
