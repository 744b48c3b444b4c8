#include "session_window/MenuBarExtraController.h"

#include "app/sessions/SessionManager.h"
#include "foundation/settings_keys/Keys.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace vardun {

namespace {

// The application's mark, drawn so that no image format plugin is needed.
QIcon applicationMark()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x2f, 0x6f, 0xeb));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(4, 4, 56, 56), Qt::AlignCenter, QStringLiteral("V"));
    return QIcon(pixmap);
}

void run(const std::function<void()>& action)
{
    if (action)
        action();
}

} // namespace

MenuBarExtraController::MenuBarExtraController(SessionManager& sessionManager)
    : sessionManager_(sessionManager)
    , menu_(std::make_unique<QMenu>())
{
    connect(menu_.get(), &QMenu::aboutToShow, this, &MenuBarExtraController::rebuildMenu);
    rebuildMenu();
}

MenuBarExtraController::~MenuBarExtraController()
{
    stop();
}

void MenuBarExtraController::start()
{
    showIconObservation_ = Keys::showIconInMenubar().observe([this](bool shows) { setShowsStatusItem(shows); }, true);
}

void MenuBarExtraController::stop()
{
    showIconObservation_.reset();
    setShowsStatusItem(false);
}

bool MenuBarExtraController::isShowingStatusItem() const
{
    return statusItem_ && QSystemTrayIcon::isSystemTrayAvailable();
}

void MenuBarExtraController::setShowsStatusItem(bool shows)
{
    if (shows && !statusItem_) {
        statusItem_ = new QSystemTrayIcon(applicationMark(), this);
        statusItem_->setToolTip(QStringLiteral("Vardun"));
        statusItem_->setContextMenu(menu_.get());
        statusItem_->show();
    } else if (!shows && statusItem_) {
        statusItem_->hide();
        delete std::exchange(statusItem_, nullptr);
    }
}

void MenuBarExtraController::rebuildMenu()
{
    menu_->clear();
    QAction* recording = menu_->addAction(QStringLiteral("Enable Recording"), this,
                                          [this] { run(toggleActiveSessionRecordingAction); });
    recording->setCheckable(true);
    const auto& active = sessionManager_.activeSession();
    recording->setChecked(active && active->isRecording());
    menu_->addSeparator();
    QAction* rules = menu_->addAction(QStringLiteral("Manage Rules..."), this, [this] { run(openRulesWindowAction); });
    // There is no rules window to open yet.
    rules->setEnabled(false);
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Show Main Window"), this, [this] { run(showVardunAction); });
    menu_->addAction(QStringLiteral("Quit Vardun"), this, [this] { run(quitAction); });
}

} // namespace vardun
