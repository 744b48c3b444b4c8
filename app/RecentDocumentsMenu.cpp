#include "app/RecentDocumentsMenu.h"

#include "platform/RecentDocuments.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace vardun {

RecentDocumentsMenu::RecentDocumentsMenu(QMenu* menu, platform::RecentDocuments* documents,
                                         std::function<void(const QString&)> open)
    : QObject(menu), menu_(menu), documents_(documents), open_(std::move(open))
{
    menu->setToolTipsVisible(true);
    connect(menu, &QMenu::aboutToShow, this, &RecentDocumentsMenu::menuNeedsUpdate);
    menuNeedsUpdate();
}

void RecentDocumentsMenu::menuNeedsUpdate()
{
    if (!menu_)
        return;
    menu_->clear();
    const QStringList paths = documents_ ? documents_->recentDocuments() : QStringList();
    QStringList names;
    for (const QString& path : paths)
        names.append(QFileInfo(path).fileName());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QString title = names[i];
        if (names.count(names[i]) > 1)
            title += QStringLiteral(" — ") + QFileInfo(QFileInfo(paths[i]).absolutePath()).fileName();
        QAction* item = menu_->addAction(title);
        item->setToolTip(QDir::toNativeSeparators(paths[i]));
        connect(item, &QAction::triggered, this, [this, path = paths[i]] { open_(path); });
    }
    if (!paths.isEmpty())
        menu_->addSeparator();
    QAction* clear = menu_->addAction(QStringLiteral("Clear Menu"));
    clear->setEnabled(!paths.isEmpty());
    connect(clear, &QAction::triggered, this, [this] {
        if (documents_)
            documents_->clearRecentDocuments();
        menuNeedsUpdate();
    });
}

} // namespace vardun

#include "moc_RecentDocumentsMenu.cpp"
