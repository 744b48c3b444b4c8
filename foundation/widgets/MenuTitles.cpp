#include "foundation/widgets/MenuTitles.h"

#include <QApplication>
#include <QPalette>

namespace vardun {

AttributedTitle ContextMenuItemTitleBuilder::build() const
{
    AttributedTitle result {title + QLatin1Char(' ') + hint, {}};
    QTextCharFormat hintFormat;
    hintFormat.setForeground(QApplication::palette().color(QPalette::PlaceholderText));
    hintFormat.setFont(hintFont_.value_or(QApplication::font("QMenu")));
    result.formats.append({static_cast<int>(title.size() + 1), static_cast<int>(hint.size()), hintFormat});
    return result;
}

} // namespace vardun
