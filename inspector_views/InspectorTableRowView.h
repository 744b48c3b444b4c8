#pragma once

// The selection look of the inspector lists (headers, cookies, pairs, the
// streaming lists): the desktop's selection colours made translucent, so
// that the row's text keeps its own colours on them. Qt draws row
// selections from the view's palette, so the row view is the palette of the
// table: apply() sets it and keeps it set when the application's palette
// (the theme) changes.

#include <QAbstractItemView>
#include <QColor>
#include <QObject>
#include <QPalette>

namespace vardun {

class InspectorTableRowView final : public QObject {
    Q_OBJECT

public:
    // The selection of the focused table in an active window: the base
    // highlight at alpha 0.15 in a light appearance, 0.33 in a dark one.
    static QColor primarySelectionColor(const QPalette& palette);
    // Any other selection (an inactive window, an unfocused table): the base
    // inactive highlight at alpha 0.5.
    static QColor secondarySelectedControlColor(const QPalette& palette);

    // Gives `table` these colours (the text of selected rows keeps the
    // text colour); the row view becomes a child of the table.
    static InspectorTableRowView* apply(QAbstractItemView& table);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit InspectorTableRowView(QAbstractItemView& table);
    void update();

    QAbstractItemView& table_;
    bool updating_ = false;
};

} // namespace vardun
