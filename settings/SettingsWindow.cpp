#include "settings/SettingsWindow.h"

#include "foundation/widgets/Images.h"
#include "foundation/widgets/Windows.h"
#include "platform/UserDefaults.h"
#include "ui_common/WindowFrameAutosave.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QToolBar>
#include <QVBoxLayout>

namespace vardun {

namespace {
const QString kFormerFrameKey = QStringLiteral("SettingsWindow Frame");
}

SettingsWindow::SettingsWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("SettingsWindow"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    toolbar_ = new QToolBar;
    toolbar_->setObjectName(QStringLiteral("settingsToolbar"));
    toolbar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar_->setIconSize(QSize(24, 24));
    toolbar_->setMovable(false);
    layout->addWidget(toolbar_, 0, Qt::AlignHCenter);
    // One pane shows at a time; hidden ones take no room, so the window
    // takes the size of the one shown.
    auto* panesHost = new QWidget;
    panesLayout_ = new QVBoxLayout(panesHost);
    panesLayout_->setContentsMargins(0, 0, 0, 0);
    // Centred: the toolbar may be wider than the panes.
    layout->addWidget(panesHost, 0, Qt::AlignHCenter);
    actions_ = new QActionGroup(this);
    actions_->setExclusive(true);
    closeWithEscape(*this);
}

void SettingsWindow::addPane(const QString& identifier, const QString& title, const QString& iconName, QWidget* pane)
{
    QAction* action = toolbar_->addAction(title);
    // "&" is no mnemonic here.
    action->setIconText(QString(title).replace(QLatin1Char('&'), QStringLiteral("&&")));
    action->setObjectName(identifier);
    action->setCheckable(true);
    if (auto image = symbolImage(iconName, title))
        action->setIcon(image->icon);
    actions_->addAction(action);
    connect(action, &QAction::triggered, this, [this, identifier] { selectPane(identifier); });
    panes_[identifier] = pane;
    titles_[identifier] = title;
    pane->hide();
    panesLayout_->addWidget(pane);
    if (selected_.isEmpty())
        selectPane(identifier);
}

QWidget* SettingsWindow::pane(const QString& identifier) const
{
    auto it = panes_.find(identifier);
    return it == panes_.end() ? nullptr : it->second;
}

void SettingsWindow::replacePane(const QString& identifier, QWidget* pane)
{
    QWidget* old = this->pane(identifier);
    if (!old)
        return;
    const int index = panesLayout_->indexOf(old);
    pane->hide();
    panesLayout_->insertWidget(index, pane);
    panesLayout_->removeWidget(old);
    old->hide();
    old->deleteLater();
    panes_[identifier] = pane;
    if (selected_ == identifier)
        selectPane(identifier);
}

void SettingsWindow::selectPane(const QString& identifier)
{
    QWidget* target = pane(identifier);
    if (!target)
        return;
    selected_ = identifier;
    for (QAction* action : actions_->actions())
        action->setChecked(action->objectName() == identifier);
    for (const auto& entry : panes_)
        entry.second->setVisible(entry.second == target);
    setWindowTitle(titles_[identifier]);
    // The size of the pane shown now, not of the one shown before.
    panesLayout_->invalidate();
    layout()->invalidate();
    layout()->activate();
    adjustSize();
}

void SettingsWindow::restoreFrame()
{
    // On the screen of the window it is opened from (a menu item or key has
    // no window of its own: the active one's), unless a saved frame places it.
    centerOnScreen(*this, screenOfOpener(nullptr));
    // Its position alone was once kept under a key of its own.
    platform::UserDefaults::standard().remove(kFormerFrameKey);
    setWindowFrameAutosaveName(*this, QString::fromLatin1(frameAutosaveName));
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    // Closing only hides it (and the hide keeps the frame): the next show brings back the same window.
    hide();
    event->ignore();
}

} // namespace vardun

#include "moc_SettingsWindow.cpp"
