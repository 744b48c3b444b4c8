#include "launch_menu/LaunchDialogs.h"

#include "foundation/widgets/SystemBeep.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace vardun {

QIcon launchIcon(const QString& icon)
{
    if (icon.isEmpty())
        return {};
    if (icon == LaunchAlert::applicationIconName && QIcon::fromTheme(icon).isNull())
        return QApplication::windowIcon();
    if (icon.startsWith(u'/'))
        return QFileInfo(icon).isFile() ? QIcon(icon) : QIcon();
    return QIcon::fromTheme(icon);
}

QMessageBox* makeLaunchAlertBox(const LaunchAlert& alert, QWidget* parent)
{
    const QMessageBox::Icon standard = alert.style == LaunchAlertStyle::critical  ? QMessageBox::Critical
                                       : alert.style == LaunchAlertStyle::warning ? QMessageBox::Warning
                                                                                  : QMessageBox::Information;
    auto* box = new QMessageBox(standard, QString(), alert.message, QMessageBox::NoButton, parent);
    box->setInformativeText(alert.informativeText);
    if (const QIcon icon = launchIcon(alert.icon); !icon.isNull())
        box->setIconPixmap(icon.pixmap(64, 64));
    QPushButton* first = nullptr;
    for (const QString& title : alert.buttons) {
        QPushButton* button = box->addButton(title, QMessageBox::ActionRole);
        if (!first)
            first = button;
    }
    if (first)
        box->setDefaultButton(first);
    if (!alert.checkBoxTitle.isEmpty()) {
        auto* check = new QCheckBox(alert.checkBoxTitle, box);
        check->setChecked(alert.checkBoxOn);
        box->setCheckBox(check);
    }
    return box;
}

LaunchAlertAnswer LaunchDialogs::runModal(const LaunchAlert& alert)
{
    std::unique_ptr<QMessageBox> box(makeLaunchAlertBox(alert, QApplication::activeWindow()));
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    LaunchAlertAnswer answer;
    const QList<QAbstractButton*> buttons = box->buttons();
    // QMessageBox lists its buttons in the order they were added.
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (box->clickedButton() == buttons[i])
            answer.button = int(i);
    }
    answer.checkBoxOn = box->checkBox() && box->checkBox()->isChecked();
    return answer;
}

void LaunchDialogs::beep()
{
    systemBeep();
}

void LaunchDialogs::chooseApplication(const std::vector<LaunchableApplication>& applications,
                                      std::function<void(std::optional<LaunchableApplication>)> completion)
{
    QWidget* key = QApplication::activeWindow();
    auto* dialog = new ApplicationChooserDialog(applications, key);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(key ? Qt::WindowModal : Qt::ApplicationModal);
    QPointer<ApplicationChooserDialog> guard(dialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [guard, completion](int result) {
        if (!guard)
            return;
        completion(result == QDialog::Accepted ? guard->selectedApplication() : std::nullopt);
    });
    dialog->open();
}

ApplicationChooserDialog::ApplicationChooserDialog(const std::vector<LaunchableApplication>& applications,
                                                   QWidget* parent)
    : QDialog(parent), applications_(applications)
{
    setWindowTitle(QStringLiteral("Open Application with Proxy"));
    auto* layout = new QVBoxLayout(this);
    auto* message = new QLabel(QStringLiteral("Choose an application to open with the proxy environment variables."));
    message->setWordWrap(true);
    layout->addWidget(message);
    filter_ = new QLineEdit;
    filter_->setPlaceholderText(QStringLiteral("Filter"));
    filter_->setClearButtonEnabled(true);
    layout->addWidget(filter_);
    list_ = new QListWidget;
    list_->setIconSize(QSize(24, 24));
    list_->setUniformItemSizes(true);
    for (size_t i = 0; i < applications_.size(); ++i) {
        auto* item = new QListWidgetItem(launchIcon(applications_[i].icon), applications_[i].name, list_);
        item->setData(Qt::UserRole, qulonglong(i));
        item->setToolTip(applications_[i].filePath);
    }
    layout->addWidget(list_, 1);
    auto* buttons = new QDialogButtonBox;
    // Return opens the application chosen, wherever the focus is.
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)->setAutoDefault(false);
    open_ = buttons->addButton(QStringLiteral("Open"), QDialogButtonBox::AcceptRole);
    open_->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(filter_, &QLineEdit::textChanged, this, &ApplicationChooserDialog::applyFilter);
    connect(list_, &QListWidget::currentItemChanged, this, &ApplicationChooserDialog::updateOpenButton);
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
    resize(420, 480);
    updateOpenButton();
}

void ApplicationChooserDialog::applyFilter(const QString& text)
{
    for (int row = 0; row < list_->count(); ++row) {
        QListWidgetItem* item = list_->item(row);
        item->setHidden(!item->text().contains(text.trimmed(), Qt::CaseInsensitive));
    }
    // The first shown row is what Return opens.
    if (!list_->currentItem() || list_->currentItem()->isHidden()) {
        list_->setCurrentItem(nullptr);
        for (int row = 0; row < list_->count(); ++row) {
            if (!list_->item(row)->isHidden()) {
                list_->setCurrentRow(row);
                break;
            }
        }
    }
    updateOpenButton();
}

void ApplicationChooserDialog::updateOpenButton()
{
    open_->setEnabled(selectedApplication().has_value());
}

std::optional<LaunchableApplication> ApplicationChooserDialog::selectedApplication() const
{
    const QListWidgetItem* item = list_->currentItem();
    if (!item || item->isHidden())
        return std::nullopt;
    return applications_[item->data(Qt::UserRole).toULongLong()];
}

} // namespace vardun

#include "moc_LaunchDialogs.cpp"
