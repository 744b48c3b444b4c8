#include "inspector_views/InspectorTableRowView.h"

#include "foundation/widgets/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QScopedValueRollback>

namespace vardun {

QColor InspectorTableRowView::primarySelectionColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::Highlight);
    color.setAlphaF(appearanceOf(palette) == Appearance::light ? 0.15 : 0.33);
    return color;
}

QColor InspectorTableRowView::secondarySelectedControlColor(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Inactive, QPalette::Highlight);
    color.setAlphaF(0.5);
    return color;
}

InspectorTableRowView* InspectorTableRowView::apply(QAbstractItemView& table)
{
    auto* rowView = table.findChild<InspectorTableRowView*>(QString(), Qt::FindDirectChildrenOnly);
    if (!rowView)
        rowView = new InspectorTableRowView(table);
    rowView->update();
    return rowView;
}

InspectorTableRowView::InspectorTableRowView(QAbstractItemView& table) : QObject(&table), table_(table)
{
    table.installEventFilter(this);
}

bool InspectorTableRowView::eventFilter(QObject* watched, QEvent* event)
{
    // A new appearance reaches the table as its palette changes.
    if (watched == &table_ && event->type() == QEvent::PaletteChange && !updating_)
        update();
    return QObject::eventFilter(watched, event);
}

void InspectorTableRowView::update()
{
    const QScopedValueRollback guard(updating_, true);
    // The base colours are the theme's, not the ones set here before.
    const QPalette base = QApplication::palette(&table_);
    QPalette palette = table_.palette();
    palette.setColor(QPalette::Active, QPalette::Highlight, primarySelectionColor(base));
    palette.setColor(QPalette::Inactive, QPalette::Highlight, secondarySelectedControlColor(base));
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::HighlightedText, base.color(group, QPalette::Text));
    table_.setPalette(palette);
}

} // namespace vardun

#include "moc_InspectorTableRowView.cpp"
