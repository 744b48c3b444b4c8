#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;

namespace vardun {

namespace platform {
class RecentDocuments;
}

// Fills the main menu's Open Recent submenu, each time it is about to
// open: Vardun's most recent archives that still exist, the most recent
// first, each titled with its file name (and its folder's when two share a
// name), then "Clear Menu", which takes Vardun's entries out of the
// desktop's list.
class RecentDocumentsMenu final : public QObject {
    Q_OBJECT

public:
    // `documents` (not owned; none: the menu stays empty) outlives the
    // menu; `open` opens a chosen file.
    RecentDocumentsMenu(QMenu* menu, platform::RecentDocuments* documents, std::function<void(const QString&)> open);

    void menuNeedsUpdate();

private:
    QPointer<QMenu> menu_;
    platform::RecentDocuments* documents_; // Not owned.
    std::function<void(const QString&)> open_;
};

} // namespace vardun
