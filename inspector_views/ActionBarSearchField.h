#pragma once

// The filter field of the streaming inspectors' bars: a capsule-shaped line
// edit 24 high whose magnifier is a filter icon, outlined while no filter is
// set and filled in the accent colour while one is (the search button's
// state, which the derived fields set), and whose search-button menu opens
// above the field.
//
// Geometry (field coordinates, width W, height H): search button (2, 4, 32,
// 16); text from x 35, W - 32 - 3 - 24 wide; clear button the last 24, full
// height. The icon is drawn by an image label at x 2 that lets every click
// through to the button beneath it.

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QRect>
#include <QToolButton>

namespace vardun {

// The part of `screen` (global coordinates) above a line `clearance` above
// the bottom edge of `field`: where the menus of search fields open. Null
// when the field is not in a window or has no parent.
QRect menuConfinementAbove(const QWidget& field, const QRect& screen, int clearance);
// Where a menu of `size` opens from `button`: under it, moved up into
// `confinement` (when not null) if it would reach below it.
QPoint menuPositionAbove(const QWidget& button, const QRect& confinement, const QSize& size);

class ActionBarSearchButtonImageView final : public QLabel {
    Q_OBJECT

public:
    explicit ActionBarSearchButtonImageView(QWidget* parent = nullptr);
};

// The field's search button: a toggle whose state picks the icon, with a
// menu that pops up confined above the field.
class ActionBarSearchButtonCell final : public QToolButton {
    Q_OBJECT

public:
    explicit ActionBarSearchButtonCell(QWidget* parent = nullptr);

    bool state() const { return isChecked(); }
    // On: "SidebarSearchPopupFill" tinted with the detail accent colour;
    // off: "SidebarSearchPopup" untinted. Only the state when the image
    // view is gone.
    void setState(bool on);

    QMenu* searchMenu() const { return menu_; }
    // Not owned.
    void setSearchMenu(QMenu* menu) { menu_ = menu; }

    QPointer<ActionBarSearchButtonImageView> imageView;

    // The part of `screen` (global coordinates) above a line 30 above the
    // field's bottom edge; null when the field has no window or no parent.
    QRect confinementRect(const QRect& screen) const;

private:
    void popUpMenu();

    QPointer<QMenu> menu_;
};

class CutPasteNotice;

class ActionBarSearchField : public QLineEdit {
    Q_OBJECT

public:
    static constexpr int fieldHeight = 24;

    explicit ActionBarSearchField(QWidget* parent = nullptr);

    ActionBarSearchButtonCell* searchButtonCell() const { return searchButton_; }
    ActionBarSearchButtonImageView* searchButtonImageView() const { return imageView_; }
    QToolButton* cancelButton() const { return cancelButton_; }
    // What the field says of a paste cut at its limit.
    CutPasteNotice* cutPasteNotice() const { return cutPasteNotice_; }

    QRect searchButtonRect() const { return {2, 4, 32, 16}; }
    QRect searchTextRect() const;
    QRect cancelButtonRect() const;

    // No width of its own: the bar gives it one.
    QSize sizeHint() const override { return {QLineEdit::sizeHint().width(), fieldHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ActionBarSearchButtonImageView* imageView_;
    ActionBarSearchButtonCell* searchButton_;
    QToolButton* cancelButton_;
    CutPasteNotice* cutPasteNotice_;
};

} // namespace vardun
