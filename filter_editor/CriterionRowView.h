#pragma once

// One criterion as a sentence: the check box that switches it on and off,
// the subject pop-up, the controls of its expression (CriterionControls.h),
// free space, and the remove and add buttons. Every pick and keystroke is
// written into the criterion at once; the row reports only its two buttons.
// A new subject, or an operator that changes which controls show, rebuilds
// the controls from the expression.

#include "filter_editor/model/CriterionControls.h"

#include <QAbstractButton>
#include <QFrame>

#include <memory>
#include <vector>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QComboBox;
class QHBoxLayout;
QT_END_NAMESPACE

namespace vardun {

// A 24 x 24 image button of a row: a round bezel with a plus or a minus,
// half opaque while disabled.
class CriterionRowActionButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Glyph { add, remove };
    explicit CriterionRowActionButton(Glyph glyph, QWidget* parent = nullptr);
    Glyph glyph() const { return glyph_; }
    QSize sizeHint() const override { return {24, 24}; }
    // The modifier keys held at the last click.
    Qt::KeyboardModifiers clickModifiers() const { return clickModifiers_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Glyph glyph_;
    Qt::KeyboardModifiers clickModifiers_;
};

class CriterionRowView : public QFrame {
    Q_OBJECT

public:
    explicit CriterionRowView(std::shared_ptr<FilterCriterion> criterion, QWidget* parent = nullptr);

    const std::shared_ptr<FilterCriterion>& criterion() const { return criterion_; }
    // The only row left: its remove button is disabled.
    void setSingleVisible(bool single);

    QCheckBox* enabledBox() const { return enabledBox_; }
    QComboBox* subjectPopUp() const { return subjectPopUp_; }
    CriterionRowActionButton* removeButton() const { return removeButton_; }
    CriterionRowActionButton* addButton() const { return addButton_; }
    // The expression's controls, left to right, with what each stands for.
    const std::vector<std::pair<CriterionControl, QWidget*>>& expressionControls() const { return controls_; }

signals:
    void removeRequested(CriterionRowView* row);
    // `duplicate` when Alt was held at the click.
    void addRequested(CriterionRowView* row, bool duplicate);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuildControls();
    QWidget* makeControl(const CriterionControl& control);
    void subjectChosen(int index);

    std::shared_ptr<FilterCriterion> criterion_;
    QHBoxLayout* layout_;
    QCheckBox* enabledBox_;
    QComboBox* subjectPopUp_;
    CriterionRowActionButton* removeButton_;
    CriterionRowActionButton* addButton_;
    std::vector<std::pair<CriterionControl, QWidget*>> controls_;
    int controlsAt_ = 0; // the layout position of the first control
};

// A pop-up over a menu whose empty titles are separators: positions in the
// pop-up are positions in the menu.
QComboBox* makeCriterionPopUp(const QStringList& items, int selectedIndex, QWidget* parent);

} // namespace vardun
