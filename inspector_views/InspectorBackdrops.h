#pragma once

// The surfaces of the inspectors: the translucent backdrop of bars that float
// over scrolling content (the find bar's), the background behind the image
// tab's image, and the error view of a failed bar action.
//
// A backdrop is a plain fill of the window colour at its material alpha:
// Qt does not blur what lies behind a widget.

#include "ui_common/PlainBackgroundView.h"

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QString>
#include <QWidget>

namespace vardun {

class BackdropView : public QWidget {
    Q_OBJECT

public:
    explicit BackdropView(QWidget* parent = nullptr);

    virtual double materialAlpha() const { return 0.85; }

    // The window colour at materialAlpha().
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The find bar's backdrop.
class BarBackdrop final : public BackdropView {
    Q_OBJECT

public:
    using BackdropView::BackdropView;
};

// Light: the named colour "NoSelectionInspectorBackground"; dark: the
// content background (the palette's base colour). Looked up when painted,
// so it follows appearance changes.
class InspectorBackgroundView final : public PlainBackgroundView {
    Q_OBJECT

public:
    explicit InspectorBackgroundView(QWidget* parent = nullptr);

    QColor backgroundColorToPaint() const override;
};

// A selectable message in the system font of 11 points, medium weight,
// wrapped into lines of at most 300 and cut after five lines, with 12 of
// space on every side: at most 324 wide.
class ActionErrorView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int maximumTextWidth = 300;
    static constexpr int maximumLines = 5;
    static constexpr int inset = 12;

    explicit ActionErrorView(QString message, QWidget* parent = nullptr);

    const QString& message() const { return message_; }
    QLabel* label() const { return label_; }
    // The measured text box, each side rounded up to whole pixels.
    QSize textSize() const { return textSize_; }

    static QFont messageFont();
    // The height of "0" in messageFont(), measured once.
    static double lineHeight();

private:
    QString message_;
    QLabel* label_;
    QSize textSize_;
};

// A popover that closes on a click elsewhere in the application; it owns
// its error view and deletes itself when closed.
class ActionErrorPopover final : public QFrame {
    Q_OBJECT

public:
    explicit ActionErrorPopover(const QString& message, QWidget* parent = nullptr);

    ActionErrorView* errorView() const { return errorView_; }
    // Shows it above `anchor` (below when there is no room above), centred
    // on it.
    void showRelativeTo(QWidget& anchor);

private:
    ActionErrorView* errorView_;
};

// A new popover, sized to its error view, not yet shown.
ActionErrorPopover* makeActionErrorPopover(const QString& message, QWidget* parent = nullptr);

} // namespace vardun
