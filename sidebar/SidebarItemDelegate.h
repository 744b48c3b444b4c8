#pragma once

// Draws the sidebar's rows: group rows as small titles, item rows with
// their tile or image, their title and, for pinned rows, a dot at the
// trailing edge.

#include "sidebar/model/SidebarItem.h"

#include <QHash>
#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QStyledItemDelegate>

namespace vardun {

class SidebarItemDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // A selected row's fill and title: the accent with the highlighted text
    // in an active window, a tint of it with the label colour otherwise;
    // the fill is moved away from the title until they read at 4.5 : 1.
    struct SelectionColors {
        QColor background;
        QColor text;
    };
    static SelectionColors selectionColors(const QPalette& palette, bool activeWindow);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The picture of an application's or a client's icon; kept per icon.
    QIcon imageIcon(const ApplicationIcon& icon) const;

private:
    mutable QHash<QString, QIcon> images_;
};

} // namespace vardun
