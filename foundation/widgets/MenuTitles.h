#pragma once

// The title of a menu item made of an action's name and a grey hint, such as
// "Clear Sorting (Ctrl+Click)". Menus show the plain text; views that draw
// the item themselves (a QWidgetAction's label, a delegate) use the formats.

#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>

#include <optional>

namespace vardun {

// Text with character formats over ranges of it, as QTextLayout takes them.
struct AttributedTitle {
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

class ContextMenuItemTitleBuilder {
public:
    ContextMenuItemTitleBuilder(QString title, QString hint) : title(std::move(title)), hint(std::move(hint)) {}

    ContextMenuItemTitleBuilder& hintFont(const QFont& font)
    {
        hintFont_ = font;
        return *this;
    }

    // The title, one space and the hint. Only the hint is formatted: in the
    // application palette's placeholder-text colour (its grey for secondary
    // text) and in the hint font, else the menu font.
    AttributedTitle build() const;

    QString title;
    QString hint;

private:
    std::optional<QFont> hintFont_;
};

} // namespace vardun
