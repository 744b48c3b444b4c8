#include "inspectors/structured/JSONPathQueryField.h"

#include "foundation/widgets/SystemBeep.h"

#include <QKeyEvent>

namespace vardun {

JSONPathQueryField::JSONPathQueryField(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("JSONPath Query"));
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
