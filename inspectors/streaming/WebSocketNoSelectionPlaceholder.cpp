#include "inspectors/streaming/WebSocketNoSelectionPlaceholder.h"

#include <QFont>

namespace vardun {

WebSocketNoSelectionPlaceholder::WebSocketNoSelectionPlaceholder(QWidget* parent) : EmptyStateViewController(parent)
{
    setStackSpacing(0);
    QFont font = textField()->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::DemiBold);
    textField()->setFont(font);
    textField()->setForegroundRole(QPalette::PlaceholderText);
    textField()->setText(QStringLiteral("No Selection"));
}

} // namespace vardun
