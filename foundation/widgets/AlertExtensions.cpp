#include "foundation/widgets/AlertExtensions.h"

#include "foundation/utils/DomainError.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include <tuple>
#include <vector>

namespace vardun {

namespace {

const QString kAccessoryName = QStringLiteral("vardun_alert_accessory");
const QString kPlacerName = QStringLiteral("vardun_alert_accessory_placer");

// Puts the accessory into the message box's grid between the texts and the
// buttons. QMessageBox builds a new grid whenever its texts, icon or check
// box change, and sizes itself from the grid when shown; so this runs at
// every show, before the box measures itself.
void placeAccessory(QMessageBox& alert)
{
    auto* grid = qobject_cast<QGridLayout*>(alert.layout());
    QWidget* accessory = accessoryView(alert);
    if (!grid || !accessory || grid->indexOf(accessory) >= 0)
        return;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    int insertRow = grid->rowCount();
    int textColumn = 0;
    int textColumnSpan = grid->columnCount();
    if (auto* label = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_label")); label && grid->indexOf(label) >= 0) {
        grid->getItemPosition(grid->indexOf(label), &row, &textColumn, &rowSpan, &columnSpan);
        textColumnSpan = columnSpan;
    }
    if (auto* buttons = alert.findChild<QDialogButtonBox*>(); buttons && grid->indexOf(buttons) >= 0)
        grid->getItemPosition(grid->indexOf(buttons), &insertRow, &column, &rowSpan, &columnSpan);

    // QGridLayout cannot insert a row: move what lies below down by one.
    std::vector<std::tuple<QLayoutItem*, int, int, int, int>> moved;
    for (int i = grid->count() - 1; i >= 0; --i) {
        grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        if (row >= insertRow)
            moved.emplace_back(grid->takeAt(i), row, column, rowSpan, columnSpan);
    }
    for (auto& [item, r, c, rs, cs] : moved)
        grid->addItem(item, r + 1, c, rs, cs, item->alignment());
    grid->addWidget(accessory, insertRow, textColumn, 1, textColumnSpan);
    accessory->show();
}

class AccessoryPlacer final : public QObject {
public:
    explicit AccessoryPlacer(QMessageBox& alert) : QObject(&alert) { setObjectName(kPlacerName); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched == parent())
            placeAccessory(*static_cast<QMessageBox*>(watched));
        return false;
    }
};

QList<QWidget*> arrangedViews(const QBoxLayout& stack)
{
    QList<QWidget*> views;
    for (int i = 0; i < stack.count(); ++i) {
        if (QWidget* w = stack.itemAt(i)->widget())
            views.append(w);
    }
    return views;
}

} // namespace

QWidget* accessoryView(const QMessageBox& alert)
{
    return alert.findChild<QWidget*>(kAccessoryName, Qt::FindChildrenRecursively);
}

void setAccessoryView(QMessageBox& alert, QWidget* view)
{
    QWidget* old = accessoryView(alert);
    if (view && view == old)
        return;
    if (old) {
        old->setObjectName(QString());
        if (alert.layout())
            alert.layout()->removeWidget(old);
        if (!view || !view->isAncestorOf(old)) {
            old->hide();
            old->setParent(&alert);
        }
    }
    if (!view)
        return;
    view->setParent(&alert);
    view->setObjectName(kAccessoryName);
    if (!alert.findChild<QObject*>(kPlacerName, Qt::FindDirectChildrenOnly))
        alert.installEventFilter(new AccessoryPlacer(alert));
    if (alert.isVisible()) {
        // Shown already: the box has sized itself and keeps that fixed size.
        placeAccessory(alert);
        alert.layout()->activate();
        alert.setFixedSize(alert.size().expandedTo(alert.layout()->totalMinimumSize()));
    }
}

QLineEdit* addTextField(QMessageBox& alert, const std::optional<QString>& /*title*/)
{
    auto* field = new QLineEdit;
    field->setMinimumWidth(200);
    QWidget* accessory = accessoryView(alert);
    if (!accessory) {
        setAccessoryView(alert, field);
        return field;
    }
    if (auto* stack = qobject_cast<QBoxLayout*>(accessory->layout())) {
        const QList<QWidget*> views = arrangedViews(*stack);
        if (views.isEmpty() || qobject_cast<QLineEdit*>(views.last()))
            stack->addWidget(field);
        else
            stack->insertWidget(stack->indexOf(views.last()), field);
        return field;
    }
    auto* container = new QWidget;
    auto* stack = new QVBoxLayout(container);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    if (qobject_cast<QLineEdit*>(accessory)) {
        stack->addWidget(accessory);
        stack->addWidget(field);
    } else {
        stack->addWidget(field);
        stack->addWidget(accessory);
    }
    accessory->show();
    setAccessoryView(alert, container);
    return field;
}

ErrorAlertContent errorAlertContent(const std::exception& error)
{
    const auto* domainError = dynamic_cast<const DomainError*>(&error);
    ErrorAlertContent content {domainError ? domainError->localizedDescription() : QString::fromUtf8(error.what()),
                               std::nullopt};
    if (!domainError)
        return content;
    QStringList parts;
    for (const auto& part : {domainError->localizedFailureReason(), domainError->localizedRecoverySuggestion()}) {
        if (part)
            parts.append(*part);
    }
    if (QString message = parts.join(QStringLiteral("\n\n")); !message.isEmpty())
        content.message = std::move(message);
    return content;
}

QMessageBox* makeErrorAlert(const std::exception& error, QWidget* parent,
                            const std::optional<QString>& dismissButtonTitle)
{
    const ErrorAlertContent content = errorAlertContent(error);
    auto* alert = new QMessageBox(parent);
    alert->setText(content.title);
    if (content.message)
        alert->setInformativeText(*content.message);
    if (dismissButtonTitle)
        alert->setDefaultButton(alert->addButton(*dismissButtonTitle, QMessageBox::AcceptRole));
    else
        alert->setStandardButtons(QMessageBox::Ok);
    return alert;
}

} // namespace vardun
