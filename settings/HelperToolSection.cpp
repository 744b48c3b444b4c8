#include "settings/HelperToolSection.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Images.h"
#include "settings/SettingsPaneLayout.h"
#include "ui_common/StatusColors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace vardun {

namespace {

bool showHelperAlertInMessageBox(QWidget* section, const HelperToolAlert& alert)
{
    const std::unique_ptr<QMessageBox> box = makeHelperAlertBox(section, alert);
    if (!box)
        return false;
    box->exec();
    const auto* enable = box->findChild<QPushButton*>(QStringLiteral("enableHelperTool"));
    return enable && box->clickedButton() == enable;
}

QColor helperIconColor(HelperToolIconColor color, const QPalette& palette)
{
    switch (color) {
    case HelperToolIconColor::green:
        return statusColor(StatusColor::green, palette);
    case HelperToolIconColor::approval:
        return statusColor(appearanceOf(palette) == Appearance::dark ? StatusColor::yellow : StatusColor::orange,
                           palette);
    case HelperToolIconColor::secondary:
        break;
    }
    return palette.color(QPalette::PlaceholderText);
}

} // namespace

std::unique_ptr<QMessageBox> makeHelperAlertBox(QWidget* section, const HelperToolAlert& alert)
{
    QString title;
    switch (alert.kind) {
    case HelperToolAlert::Kind::none:
        return nullptr;
    case HelperToolAlert::Kind::installFailed:
        title = QString::fromLatin1(platform::kHelperInstallFailedMessage);
        break;
    case HelperToolAlert::Kind::uninstallFailed:
        title = QString::fromLatin1(platform::kHelperUninstallFailedMessage);
        break;
    case HelperToolAlert::Kind::approval:
        title = QString::fromLatin1(platform::kHelperApprovalMessage);
        break;
    }
    // The title goes in the text, whole: a narrow box's title bar would cut
    // it. The bar names the application, as Vardun's other alerts do.
    auto box = std::make_unique<QMessageBox>(
        alert.kind == HelperToolAlert::Kind::approval ? QMessageBox::Warning : QMessageBox::Critical, QString(), title,
        QMessageBox::NoButton, section ? section->window() : nullptr);
    box->setInformativeText(alert.detail);
    if (alert.kind == HelperToolAlert::Kind::approval)
        box->addButton(QStringLiteral("Enable"), QMessageBox::AcceptRole)
            ->setObjectName(QStringLiteral("enableHelperTool"));
    box->addButton(QMessageBox::Ok);
    return box;
}

HelperToolSection::HelperToolSection(platform::PrivilegedHelperTool& tool, HelperStatusMonitor& monitor,
                                     QWidget* parent)
    : QWidget(parent), model_(tool, monitor), showAlert_(showHelperAlertInMessageBox)
{
    setObjectName(QStringLiteral("helperToolSection"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    icon_ = new QLabel;
    icon_->setObjectName(QStringLiteral("helperToolIcon"));
    icon_->setFixedSize(16, 16);
    statusText_ = new QLabel;
    statusText_->setObjectName(QStringLiteral("helperToolStatus"));
    button_ = new QPushButton;
    button_->setObjectName(QStringLiteral("helperToolAction"));
    connect(button_, &QPushButton::clicked, this, &HelperToolSection::performAction);
    line->addWidget(icon_);
    line->addWidget(statusText_);
    line->addSpacing(4);
    line->addWidget(button_);
    line->addStretch(1);
    layout->addLayout(line);
    note_ = makeSecondaryNote(QString());
    note_->setObjectName(QStringLiteral("helperToolNote"));
    layout->addWidget(note_);
    connect(&model_, &HelperToolSectionModel::statusChanged, this, &HelperToolSection::updateRow);
    updateRow();
}

void HelperToolSection::performAction()
{
    HelperToolAlert alert = model_.performAction();
    // The approval alert's "Enable" is one more action; each alert closed
    // reads the status again.
    while (alert.kind != HelperToolAlert::Kind::none) {
        const bool enable = showAlert_(this, alert);
        if (!enable || alert.kind != HelperToolAlert::Kind::approval) {
            model_.refresh();
            break;
        }
        alert = model_.approve();
    }
}

void HelperToolSection::updateRow()
{
    const HelperToolRowLook look = model_.look();
    statusText_->setText(look.statusText);
    note_->setText(look.note);
    button_->setText(look.buttonTitle);
    // Nothing to offer before the status is known.
    button_->setVisible(!look.buttonTitle.isEmpty());
    icon_->setAccessibleName(look.statusText);
    icon_->setProperty("iconColor", helperIconColor(look.color, palette()));
    if (const auto image = symbolImage(look.symbol, look.statusText))
        icon_->setPixmap(tinted(image->icon, helperIconColor(look.color, palette())).pixmap(QSize(14, 14)));
    else
        icon_->clear();
}

void HelperToolSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (window() != watchedWindow_) {
        if (watchedWindow_)
            watchedWindow_->removeEventFilter(this);
        watchedWindow_ = window();
        watchedWindow_->installEventFilter(this);
    }
    model_.refresh();
}

bool HelperToolSection::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == watchedWindow_) {
        if (event->type() == QEvent::WindowActivate)
            model_.windowActiveChanged(true);
        else if (event->type() == QEvent::WindowDeactivate)
            model_.windowActiveChanged(false);
    }
    return QWidget::eventFilter(watched, event);
}

void HelperToolSection::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        updateRow();
}

} // namespace vardun

#include "moc_HelperToolSection.cpp"
