#include "inspectors/structured/JSONPathQueryField.h"

#include "foundation/widgets/Images.h"
#include "foundation/widgets/SystemBeep.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>

namespace vardun {

JSONPathQueryField::JSONPathQueryField(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("JSONPath Query"));
    recentsTemplate_ = makeRecentsMenuTemplate(QStringLiteral("Recent Queries"), this);
    // The find fields' own image where the assets have it.
    const std::optional<Image> image = namedImage(QStringLiteral("SearchFieldPopup"), QStringLiteral("Recent Queries"));
    QAction* magnifier = addAction(image ? image->icon : QIcon::fromTheme(QStringLiteral("edit-find")),
                                   QLineEdit::LeadingPosition);
    magnifier->setToolTip(QStringLiteral("Recent Queries"));
    connect(magnifier, &QAction::triggered, this, [this] {
        QMenu* menu = makeRecentsMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(rect().bottomLeft()));
    });
    connect(this, &QLineEdit::returnPressed, this, [this] { recents_.add(text().trimmed()); });
}

QMenu* JSONPathQueryField::makeRecentsMenu()
{
    // A recent query runs at once, as one typed and sent with Return.
    return recents_.makeMenu(*recentsTemplate_, this, [this](const QString& recent) {
        setText(recent);
        emit returnPressed();
    });
}

bool JSONPathQueryField::completePrefix()
{
    if (prefixString_.isEmpty() || text().startsWith(prefixString_)) {
        systemBeep();
        return false;
    }
    setText(prefixString_ + text());
    end(false);
    emit prefixCompleted();
    return true;
}

bool JSONPathQueryField::event(QEvent* event)
{
    // Caught before QWidget's own handling, which would move the focus on.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            completePrefix();
            return true;
        }
    }
    return QLineEdit::event(event);
}

} // namespace vardun

#include "moc_JSONPathQueryField.cpp"
