#include "inspectors/structured/StructuredInspectorAccessory.h"

#include "inspectors/InspectorKeys.h"
#include "inspector_views/AccessorySeparators.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMenu>

namespace vardun {

StructuredInspectorAccessory::StructuredInspectorAccessory(QWidget* parent)
    : QWidget(parent)
    , queryButton_(makeAccessoryButton(QStringLiteral("Scope"),
                                       QStringLiteral("Query with JSONPath (hold down Alt to clear)"), 26, this))
    , editorOptionsButton_(
          makeAccessoryButton(QStringLiteral("EditorOptions"), QStringLiteral("Adjust Editor Options"), 25, this))
    , editorOptions_(InspectorKeys::structuredInspectorWrapLines(),
                     InspectorKeys::structuredInspectorShowIndentGuides(),
                     InspectorKeys::structuredInspectorShowInvisibles())
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    queryButton_->setCheckable(true);
    queryButton_->setEnabled(false);
    editorOptionsButton_->setEnabled(false);
    row->addWidget(queryButton_);
    row->addSpacing(2);
    row->addWidget(editorOptionsButton_);
    row->addSpacing(6);
    auto* separator = new MessageInspectorAccessorySeparator(this);
    separator->setFixedSize(1, 14);
    row->addWidget(separator, 0, Qt::AlignVCenter);
    connect(queryButton_, &QToolButton::clicked, this, &StructuredInspectorAccessory::jsonPathQueryButtonClicked);
    connect(editorOptionsButton_, &QToolButton::clicked, this,
            [this] { editorOptionsButtonClicked(editorOptionsButton_); });
}

void StructuredInspectorAccessory::setRootPresent(bool present)
{
    queryButton_->setEnabled(present);
}

void StructuredInspectorAccessory::setNodeSelected(bool selected)
{
    editorOptionsButton_->setEnabled(selected);
}

void StructuredInspectorAccessory::setQueryExpression(const QString& expression)
{
    const QString trimmed = expression.trimmed();
    queryInForce_ = !trimmed.isEmpty() && trimmed != QLatin1String("$");
    queryButton_->setChecked(queryInForce_);
}

void StructuredInspectorAccessory::jsonPathQueryButtonClicked()
{
    // Whatever the click did to the check mark, it shows whether a query is
    // in force.
    queryButton_->setChecked(queryInForce_);
    if (QApplication::keyboardModifiers() & Qt::AltModifier) {
        if (onClearQuery)
            onClearQuery();
    } else if (onOpenQuery) {
        onOpenQuery();
    }
}

QMenu* StructuredInspectorAccessory::makeEditorOptionsMenu(QWidget* parent)
{
    return editorOptions_.makeMenu(parent, this, [this](QObject* item) { editorOptionsMenuItemClicked(item); });
}

void StructuredInspectorAccessory::editorOptionsButtonClicked(QObject* sender)
{
    auto* button = qobject_cast<QToolButton*>(sender);
    if (!button)
        return;
    EditorOptionsMenuItems::popUp(makeEditorOptionsMenu(button), *button);
}

void StructuredInspectorAccessory::editorOptionsMenuItemClicked(QObject* sender)
{
    editorOptions_.toggle(sender);
}

} // namespace vardun

#include "moc_StructuredInspectorAccessory.cpp"
