#pragma once

#include <QApplication>
#include <QWidget>

namespace vardun::testing {

// Shows the window and makes it the active one, as a click on it does.
inline void activate(QWidget& window)
{
    window.show();
    window.activateWindow();
    QApplication::processEvents();
}

} // namespace vardun::testing
