#pragma once

// The search field of every find bar: a line edit 24 pixels high drawn as a
// capsule, with the magnifier button at its left end and, at its right end,
// the clear button, a small match-count label and a three-segment options
// control (Match Case, Match Whole Word, Use Regular Expression).
//
// Geometry (field coordinates): magnifier (2, 4, 28, 16); text from x 28 to
// 102 before the right edge; clear button the 22 pixels there, full height;
// options control 80 wide, ending 2 before the right edge; the label ends 22
// before the options control. The find bars subclass it (FindBarSearchField),
// set the label's text and visibility and read and handle the options.

#include "foundation/widgets/ResponderChain.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace vardun {

class CutPasteNotice;
class TextSearchFieldEditor;

// The clear button of a search field: a borderless circled cross, hidden
// while the field is empty; a click empties the field as a user's edit.
void setUpSearchFieldCancelButton(QToolButton& button, QLineEdit& field);

// The find bars' field look: a capsule inset by 1 filled with
// "FindBarSearchFieldBackground", outlined in "FindBarSearchFieldBorder".
void drawFindBarFieldCapsule(QPainter& painter, const QRectF& bounds, const QPalette& palette);

class TextSearchField : public QLineEdit, public MenuItemValidation {
    Q_OBJECT

public:
    // The match-count label: never takes focus, clicks go through to the field.
    class MatchesHintLabel final : public QLabel {
    public:
        explicit MatchesHintLabel(QWidget* parent = nullptr);
    };

    // Three independent on/off segments, 26 pixels each with 1-pixel
    // separators: 0 Match Case, 1 Match Whole Word, 2 Use Regular Expression.
    class OptionsControl final : public QWidget {
    public:
        static constexpr int kSegmentWidth = 26;
        static constexpr int kSeparatorWidth = 1;

        explicit OptionsControl(QWidget* parent = nullptr);

        // The segments, as a segmented control (Controls.h): not exclusive.
        QButtonGroup* buttonGroup() const { return group_; }
        int segmentCount() const { return static_cast<int>(group_->buttons().size()); }
        bool isSelected(int segment) const;
        void setSelected(int segment, bool selected);
        // In the control's coordinates; null for a segment outside the control.
        QRect segmentRect(int segment) const;
        // The separator after `segment`; empty after the last one.
        QRect separatorRect(int segment) const;
        QStringList tooltips() const;

        QSize sizeHint() const override;

    protected:
        void paintEvent(QPaintEvent* event) override;

    private:
        QButtonGroup* group_;
    };

    explicit TextSearchField(QWidget* parent = nullptr);

    QLabel* hintLabel() const { return hintLabel_; }
    OptionsControl* optionsControl() const { return optionsControl_; }
    // The magnifier; subclasses give it their own menu or action.
    QToolButton* searchButton() const { return searchButton_; }
    // The clear button, shown while there is text.
    QToolButton* cancelButton() const { return cancelButton_; }
    TextSearchFieldEditor* fieldEditor() const { return editor_; }
    // What the field says of a paste cut at its limit.
    CutPasteNotice* cutPasteNotice() const { return cutPasteNotice_; }

    // Where the text is laid out, in field coordinates.
    QRect searchTextRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    bool validateMenuItem(QAction* item) override;

public slots:
    void performFindPanelAction(QObject* sender);
    void centerSelectionInVisibleArea(QObject* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutButtons();

    QLabel* hintLabel_;
    OptionsControl* optionsControl_;
    QToolButton* searchButton_;
    QToolButton* cancelButton_;
    TextSearchFieldEditor* editor_;
    CutPasteNotice* cutPasteNotice_;
};

} // namespace vardun
