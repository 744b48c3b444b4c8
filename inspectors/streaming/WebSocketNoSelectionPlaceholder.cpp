#include "inspectors/streaming/WebSocketNoSelectionPlaceholder.h"

#include <QLabel>

namespace vardun {

WebSocketNoSelectionPlaceholder::WebSocketNoSelectionPlaceholder(QWidget* parent) : EmptyStateViewController(parent)
{
    setStackSpacing(0);
    QFont font = textField()->font();
    font.setPointSize(13);
    font.setWeight(QFont::DemiBold);
    textField()->setFont(font);
    textField()->setText(QStringLiteral("No Selection"));
    textField()->setForegroundRole(QPalette::PlaceholderText);
}

} // namespace vardun

#include "moc_WebSocketNoSelectionPlaceholder.cpp"
