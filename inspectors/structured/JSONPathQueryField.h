#pragma once

// The JSON tab's query field. Tab puts the base path (the path of the
// container last selected in the whole tree) in front of the typed text
// and sends the new text on at once; it never moves the focus nor inserts
// a tab character. Queries run with Return are kept as recents under the
// field's recents name, offered by the magnifier's "Recent Queries" menu.

#include "find/RecentSearches.h"

#include <QLineEdit>
#include <QPointer>

class QMenu;

namespace vardun {

class JSONPathQueryField final : public QLineEdit {
    Q_OBJECT

public:
    explicit JSONPathQueryField(QWidget* parent = nullptr);

    const QString& prefixString() const { return prefixString_; }
    void setPrefixString(const QString& prefix) { prefixString_ = prefix; }

    // The prefix in front of the text, unless it is empty or the text
    // already begins with it: then a beep and false.
    bool completePrefix();

    const std::optional<QString>& recentsAutosaveName() const { return recents_.autosaveName(); }
    void setRecentsAutosaveName(const std::optional<QString>& name) { recents_.setAutosaveName(name); }
    QStringList recentQueries() const { return recents_.list(); }
    // The magnifier's menu as it would open now. Owned by the caller.
    QMenu* makeRecentsMenu();

signals:
    // The text was completed (sent as a typed text is once typing pauses).
    void prefixCompleted();

protected:
    bool event(QEvent* event) override;

private:
    QString prefixString_;
    RecentSearches recents_;
    QPointer<QMenu> recentsTemplate_;
};

} // namespace vardun
