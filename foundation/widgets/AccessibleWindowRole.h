#pragma once

// Qt gives a top-level widget that is neither a QMainWindow nor a dialog the
// role of a plain area inside a window: a screen reader reads it as a
// "filler" on AT-SPI, not as a window. A widget that stands for a window of
// its own (a host of window tabs, a preview) is marked here, and reads as a
// window ("frame"), as a QMainWindow does.

class QWidget;

namespace vardun {

// Before the widget is first shown or asked for by assistive technologies:
// Qt keeps the interface it made for a widget until the widget goes.
void setAccessibleAsWindow(QWidget& window);

} // namespace vardun
