#pragma once

// The base of every placeholder a pane shows when it has nothing to show:
// an image above a short centred text, a little above the middle of the
// pane, optionally on a background of its own. Subclasses fill in the image,
// the text, its font and colour and the spacing; the text starts empty.

#include "foundation/widgets/Appearance.h"
#include "ui_common/PlainBackgroundView.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPalette>
#include <QPointer>
#include <QWidget>

#include <optional>

QT_BEGIN_NAMESPACE
class QVBoxLayout;
QT_END_NAMESPACE

namespace vardun {

// A background: the colour of the palette role `backgroundMaterial`, or the
// solid `backgroundColor` under the listed appearances.
struct EmptyStateBackgroundSettings {
    QPalette::ColorRole backgroundMaterial = QPalette::Window;
    std::optional<QColor> backgroundColor;
    std::optional<QList<Appearance>> backgroundColorDrawingAppearances;
};

// How far the image and text are lifted above the middle: the free height
// (view less arranged views) divided by 6 with an image and 12 without,
// rounded down; 0 when nothing is free.
double emptyStateBottomInset(double viewHeight, double arrangedHeight, bool hasImage);

class EmptyStateViewController : public QWidget {
    Q_OBJECT

public:
    class BackgroundView final : public PlainBackgroundView {
    public:
        explicit BackgroundView(QWidget* parent = nullptr) : PlainBackgroundView(parent) {}
        std::optional<QColor> backgroundColor;
        std::optional<QList<Appearance>> backgroundColorDrawingAppearances;
        // The solid colour when both are set and the palette's appearance is
        // listed; the material otherwise.
        QColor backgroundColorToPaint() const override;
    };

    explicit EmptyStateViewController(QWidget* parent = nullptr);

    const std::optional<EmptyStateBackgroundSettings>& backgroundSettings() const { return backgroundSettings_; }
    // Replaces the background view (none for no settings).
    void setBackgroundSettings(std::optional<EmptyStateBackgroundSettings> settings);
    BackgroundView* backgroundView() const { return backgroundView_; }

    // The image, drawn at its own size; hidden while it has no pixmap.
    QLabel* imageView() const { return imageView_; }
    // A wrapping, centred label that cannot be selected.
    QLabel* textField() const { return textField_; }
    int stackSpacing() const;
    void setStackSpacing(int spacing);

    // The bottom inset of the last layout pass.
    int stackBottomInset() const { return bottomInset_; }
    QWidget* stackView() const { return stackView_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutStack();

    std::optional<EmptyStateBackgroundSettings> backgroundSettings_;
    QPointer<BackgroundView> backgroundView_;
    QWidget* stackView_;
    QVBoxLayout* stackLayout_;
    QLabel* imageView_;
    QLabel* textField_;
    int bottomInset_ = 0;
};

} // namespace vardun
