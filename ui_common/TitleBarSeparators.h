#pragma once

// Lines under the title-bar area of windows whose content runs up to it.
// (The glass overlay of the title bar has no counterpart on Linux.)

#include <QWidget>

namespace vardun {

// One pixel high, as wide as it is given, in the named colour
// "TitlebarSeparator".
class TitlebarSeparator : public QWidget {
    Q_OBJECT

public:
    explicit TitlebarSeparator(QWidget* parent = nullptr);
    static QColor separatorColor(const QPalette& palette);
    QSize sizeHint() const override { return QSize(0, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A line in the thin split-view divider colour, as thick as it is given.
class VibrantTitlebarSeparator : public QWidget {
    Q_OBJECT

public:
    explicit VibrantTitlebarSeparator(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vardun
