#include "foundation/widgets/Views.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Windows.h"

#include <QWindow>

#include <deque>

namespace vardun {

namespace {

bool classNameContains(const QWidget& widget, const QString& text)
{
    return QLatin1String(widget.metaObject()->className()).contains(text);
}

} // namespace

QList<QWidget*> subviews(const QWidget& view)
{
    QList<QWidget*> result;
    for (QObject* child : view.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow())
            result.append(widget);
    }
    return result;
}

QWidget* subviewWithIdentifier(const QWidget& view, const QString& identifier)
{
    if (identifier.isEmpty())
        return nullptr;
    for (QWidget* child : subviews(view))
        if (child->objectName() == identifier)
            return child;
    return nullptr;
}

QWidget* ancestorView(const QWidget& view, const QString& classNameContaining)
{
    for (QWidget* ancestor = view.parentWidget(); ancestor; ancestor = ancestor->parentWidget())
        if (classNameContains(*ancestor, classNameContaining))
            return ancestor;
    return nullptr;
}

QWidget* descendantView(const QWidget& view, const QString& classNameContaining)
{
    const QList<QWidget*> first = subviews(view);
    std::deque<QWidget*> queue(first.begin(), first.end());
    while (!queue.empty()) {
        QWidget* widget = queue.front();
        queue.pop_front();
        if (classNameContains(*widget, classNameContaining))
            return widget;
        const QList<QWidget*> next = subviews(*widget);
        queue.insert(queue.end(), next.begin(), next.end());
    }
    return nullptr;
}

QWidget* subview(const QWidget& view, qsizetype index)
{
    const QList<QWidget*> children = subviews(view);
    return index >= 0 && index < children.size() ? children[index] : nullptr;
}

void removeAllSubviews(QWidget& view)
{
    for (QWidget* child : subviews(view)) {
        child->hide(); // so that it never shows as a window of its own in between
        child->setParent(nullptr);
        child->deleteLater();
    }
}

void bringSubviewToFront(QWidget& view, QWidget& child)
{
    if (child.parentWidget() == &view && !child.isWindow())
        child.raise();
}

bool isLight(const QWidget& view)
{
    return appearanceOf(view.palette()) == Appearance::light;
}

bool shouldIncreaseContrast()
{
    return QString::fromLocal8Bit(qgetenv("GTK_THEME")).contains(QLatin1String("HighContrast"), Qt::CaseInsensitive);
}

bool isBright(const QWidget& view)
{
    return !shouldIncreaseContrast() && isLight(view);
}

bool isReallyBright(const QWidget& view)
{
    const QWidget* window = view.window();
    if (!window->windowHandle() || !isOnRetinaScreen(*window))
        return false;
    return isBright(view);
}

void enumerateCells(const QGridLayout& grid, const std::function<void(QWidget* content, int row, int column)>& action)
{
    for (int row = 0; row < grid.rowCount(); ++row) {
        for (int column = 0; column < grid.columnCount(); ++column) {
            QLayoutItem* cell = grid.itemAtPosition(row, column);
            action(cell ? cell->widget() : nullptr, row, column);
        }
    }
}

} // namespace vardun
