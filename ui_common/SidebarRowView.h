#pragma once

// The row of the two source-list sidebars, holding the cells of
// SidebarCellView.h. It dims itself while its window is not the main
// window, tones down its disclosure button on unselected rows of a bright
// appearance, tells its cells their background style, and, when asked to,
// draws its own selection: a desaturated accent inset 10 pixels from the
// row's sides, merged with the selections of the rows above and below.
// Without its own selection the row draws none, and the sidebar's view
// paints the selection as it does for any item.
//
// Also the plain background behind such a sidebar (no glass on Linux).

#include "foundation/widgets/Paths.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace vardun {

// The object name the sidebars give the disclosure button of a row.
inline constexpr const char* kOutlineViewDisclosureButtonIdentifier = "outlineDisclosureButton";

class LegacySidebarDataRow : public QWidget {
    Q_OBJECT

public:
    explicit LegacySidebarDataRow(bool desaturatesEmphasizedBackground, QWidget* parent = nullptr);

    bool desaturatesEmphasizedBackground() const { return desaturatesEmphasizedBackground_; }

    // The disclosure button's opacity on unselected rows of a bright
    // appearance, clamped to 0...1 when applied; 0.85 at first.
    double disclosureButtonOpacity() const { return disclosureButtonOpacity_; }
    void setDisclosureButtonOpacity(double opacity);

    // The row's opacity: 1.0 without a window or in the main window, 0.5
    // otherwise. The sidebars call it when they reuse a row; the row also
    // follows its window by itself.
    void updateViewOpacity();
    double alphaValue() const;

    bool isSelected() const { return isSelected_; }
    void setSelected(bool selected);
    // The sidebar has focus in the active window.
    bool isEmphasized() const { return isEmphasized_; }
    void setEmphasized(bool emphasized);
    bool isPreviousRowSelected() const { return isPreviousRowSelected_; }
    void setPreviousRowSelected(bool selected);
    bool isNextRowSelected() const { return isNextRowSelected_; }
    void setNextRowSelected(bool selected);
    bool isTargetForDropOperation() const { return isTargetForDropOperation_; }
    void setTargetForDropOperation(bool target);

    // The row's own selection background; exists only while a desaturating
    // row is selected.
    QWidget* rowBackgroundView() const { return rowBackgroundView_; }

    // The corners the selection background rounds: the top ones when the row
    // is a drop target or the row above is not selected, the bottom ones
    // when it is a drop target or the row below is not selected.
    static RectCorners roundedCorners(bool isTargetForDropOperation, bool isPreviousRowSelected,
                                      bool isNextRowSelected);
    // Its colour: the accent for a drop target, none for an unselected row,
    // the desaturated accent while emphasized, else the unemphasized
    // selection colour at half alpha.
    std::optional<QColor> selectionBackgroundColor() const;

protected:
    void childEvent(QChildEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyDisclosureButtonRule();
    void updateSelectionBackground();
    void updateCellBackgroundStyles();
    void redrawBackground();

    const bool desaturatesEmphasizedBackground_;
    double disclosureButtonOpacity_ = 0.85;
    bool isSelected_ = false;
    bool isEmphasized_ = false;
    bool isPreviousRowSelected_ = false;
    bool isNextRowSelected_ = false;
    bool isTargetForDropOperation_ = false;
    QWidget* rowBackgroundView_ = nullptr;
};

// The background behind a sidebar: the named colour "SidebarBackgroundTint".
class LegacySidebarGlassEffectView : public QWidget {
    Q_OBJECT

public:
    explicit LegacySidebarGlassEffectView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vardun
