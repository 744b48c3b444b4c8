#pragma once

// The commands of a streaming list (WebSocket messages, event-stream
// events). Clearing: the trash button clears the list, Alt-click also has
// the engine drop what it holds; a right-click on the list or the button
// offers both as menu items, so the Alt-click is never the only way. Find
// and the menu validation of both lists.

#include <QPointer>
#include <QString>

#include <functional>
#include <utility>

class QAction;
class QMenu;
class QToolButton;
class QWidget;

namespace vardun {

struct StreamListClearing {
    // The command of the item that also drops what the engine holds
    // ("clearRecordedMessages:"), and the button's tip.
    QString dropCommand;
    QString toolTip;
    // Called with whether the engine drops what it holds too.
    std::function<void(bool inEngineToo)> clear;

    // "Clear" and the item of `dropCommand`; owned by the caller.
    QMenu* makeMenu() const;
    // The button's tip, and the menu on a right-click of it or of `list`
    // (the click itself goes to the list controller's action).
    void install(QToolButton& trash, QWidget& list) const;
};

// The clearing of `list` (held weakly) through its clear(bool inEngineToo).
template <class List>
StreamListClearing clearingOf(List* list, QString dropCommand, QString toolTip)
{
    return {std::move(dropCommand), std::move(toolTip), [list = QPointer<List>(list)](bool inEngineToo) {
                if (list)
                    list->clear(inEngineToo);
            }};
}

// performFindPanelAction: only for the item with tag 1 (show the find
// interface); clearSorting: while `sorted`; every other item is enabled.
bool validateStreamListMenuItem(const QAction& item, bool sorted);

// Find: the filter field takes the focus, unless the list was never shown
// in a window.
void focusStreamFilterField(const QWidget& list, QWidget& field);

} // namespace vardun
