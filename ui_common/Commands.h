#pragma once

// The application's commands as its menus show them: the command an item
// sends (its selector, "toggleRecording:"), its title, its keys and its place
// in the main menu. The main menu is made from this table, and the tray and
// the context menus take their items from it, each item naming its command;
// who carries a command out is decided where it is sent (the responder
// chain, the application's commands) or by the item itself, not here.
//
// A command's first key is the one its item shows; later keys act too (the
// Alt variant of a command that reads Alt when it runs). No two commands of
// the main menu share a key: all of them act in every window that shows it.

#include <QAction>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <utility>
#include <vector>

class QMenu;

namespace vardun {

struct CommandDescription {
    QString id; // the selector the items send
    QString title;
    QList<QKeySequence> shortcuts;
    int tag = 0; // tells apart the items of one command (the find items)
    bool checkable = false;
};

// One row of a main menu: a command, a separator, or a submenu (its own rows,
// or, for a submenu another object fills as it opens, only its title).
struct MainMenuRow {
    enum class Kind { command, separator, submenu };
    Kind kind = Kind::separator;
    CommandDescription command;
    QString submenuTitle;
    std::vector<MainMenuRow> submenuRows;
};

struct MainMenuDescription {
    QString title; // with its mnemonic: "&File"
    std::vector<MainMenuRow> rows;
};

// The menus of the menu bar, in order.
const std::vector<MainMenuDescription>& mainMenuDescription();

// Every command of the table: the main menu's, then those only other menus
// send (the tray's, the context menus').
const std::vector<CommandDescription>& allCommands();

// The command of `id` (of `tag` when several items share it); null for an
// id the table does not know.
const CommandDescription* commandDescription(const QString& id, int tag = 0);

// The title of a known command; an unknown id is a programming error.
QString commandTitle(const QString& id, int tag = 0);

// Appends an item sending `id` to a menu other than the main menu, titled
// (and checkable) as the table says unless `title` is given. It carries no
// key: the main menu's item holds it, and a second action with the same key
// would make both ambiguous to Qt.
QAction* addCommandItem(QMenu& menu, const QString& id, const QString& title = {}, int tag = 0);

// The same item carrying out its command itself: `handler` runs when it is
// chosen, while `context` lives.
template <class Handler>
QAction* addCommandItem(QMenu& menu, const QString& id, const QObject* context, Handler handler,
                        const QString& title = {})
{
    QAction* item = addCommandItem(menu, id, title);
    QObject::connect(item, &QAction::triggered, context, std::move(handler));
    return item;
}

} // namespace vardun
