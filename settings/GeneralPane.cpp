#include "settings/GeneralPane.h"

#include "foundation/settings_keys/Keys.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsFields.h"
#include "settings/SettingsPaneLayout.h"
#include "shell/AppUpdateSettings.h"
#include "shell/GlobalShortcut.h"
#include "shell/SystemProxyErrorAlert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vardun {

namespace {

bool confirmWithMessageBox(QWidget* pane, const SystemProxyConfirmation& texts)
{
    // The question is the box's text, whole: a narrow box's title bar cut
    // it. The bar names the application, as Vardun's other alerts do.
    QMessageBox box(QMessageBox::Question, QString(), texts.title, QMessageBox::NoButton, pane->window());
    box.setInformativeText(texts.message);
    QPushButton* confirm = box.addButton(texts.confirmButton, QMessageBox::AcceptRole);
    QPushButton* notNow = box.addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    box.setDefaultButton(confirm);
    box.setEscapeButton(notNow);
    box.exec();
    return box.clickedButton() == confirm;
}

} // namespace

GeneralPane::GeneralPane(AppUpdateSettings& updates, std::shared_ptr<SystemProxyActions> systemProxy,
                         AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent)
    , updates_(updates)
    , alerts_(alerts)
    , systemProxy_(std::move(systemProxy))
    , confirm_(confirmWithMessageBox)
    , showError_(showSystemProxyErrorAlert())
{
    grid_ = makePaneGrid(this);
    int row = 0;

    auto* override = new QCheckBox(QStringLiteral("Override system proxy settings on launch"));
    override->setObjectName(QStringLiteral("overrideSystemProxySettingsOnLaunch"));
    override->setChecked(Keys::overrideSystemProxySettingsOnLaunch().get());
    connect(override, &QCheckBox::clicked, this, &GeneralPane::overrideToggled);
    followKeys(
        override,
        [override] {
            const QSignalBlocker blocker(override);
            override->setChecked(Keys::overrideSystemProxySettingsOnLaunch().get());
        },
        Keys::overrideSystemProxySettingsOnLaunch());
    grid_->addWidget(override, row++, 1);

    auto* menuIcon = new QCheckBox(QStringLiteral("Show Vardun in the system tray"));
    menuIcon->setObjectName(QStringLiteral("showIconInMenubar"));
    bindCheckBox(menuIcon, Keys::showIconInMenubar());
    grid_->addWidget(menuIcon, row++, 1);

    auto* opening = new QComboBox;
    opening->setObjectName(QStringLiteral("sessionOpeningBehavior"));
    opening->setAccessibleName(QStringLiteral("Open sessions in tabs"));
    bindComboBox(opening, Keys::sessionOpeningBehavior(),
                 {{QStringLiteral("Never"), SessionOpeningBehavior::newWindow},
                  {QStringLiteral("Automatically"), SessionOpeningBehavior::automatic},
                  {QStringLiteral("Always"), SessionOpeningBehavior::newTab}});
    addPaneRow(grid_, row, QStringLiteral("Open sessions in tabs:"), opening);
    addPaneDivider(grid_, row);

    auto* shortcut = new ShortcutRecorder(
        QKeySequence::fromString(Keys::toggleVardun().get(), QKeySequence::PortableText));
    shortcut->setObjectName(QStringLiteral("toggleVardun"));
    shortcut->setMaximumWidth(160);
    connect(shortcut, &QKeySequenceEdit::editingFinished, shortcut,
            [shortcut] { Keys::toggleVardun().set(shortcut->keySequence().toString(QKeySequence::PortableText)); });
    addPaneRow(grid_, row, QStringLiteral("Bring Vardun to front:"), shortcut);
    shortcutRecorder_ = shortcut;
    shortcutNote_ = makeSecondaryNote(QString());
    shortcutNote_->setObjectName(QStringLiteral("toggleVardunNote"));
    shortcutNote_->setVisible(false);
    grid_->addWidget(shortcutNote_, row++, 1);
    // A refused key is explained until the next recording or state.
    connect(shortcut, &ShortcutRecorder::refused, this, [this](const QString& why) { showShortcutNote(why); });
    connect(shortcut, &QKeySequenceEdit::editingFinished, this, [this] { showShortcutNote(shortcutStateNote_); });
    addPaneDivider(grid_, row);

    // The helper tool's own row comes from its installer; until then, what
    // it is for.
    helperSlot_ = new QWidget;
    helperSlot_->setObjectName(QStringLiteral("helperToolSlot"));
    auto* slotLayout = new QVBoxLayout(helperSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    auto* helperNote = makeSecondaryNote(QStringLiteral("The Helper Tool is used to override system proxy settings."));
    slotLayout->addWidget(helperNote);
    addPaneRow(grid_, row, QStringLiteral("Helper Tool:"), helperSlot_);
    addPaneDivider(grid_, row);

    checkNow_ = new QPushButton(QStringLiteral("Check Now"));
    checkNow_->setObjectName(QStringLiteral("checkForUpdates"));
    connect(checkNow_, &QPushButton::clicked, this, [this] { updates_.checkForUpdates(); });
    auto* checkRow = new QWidget;
    auto* checkLayout = new QHBoxLayout(checkRow);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkLayout->addWidget(checkNow_);
    checkLayout->addStretch(1);
    addPaneRow(grid_, row, QStringLiteral("Check for Updates:"), checkRow);
    automaticChecks_ = new QCheckBox(QStringLiteral("Automatically check for app updates"));
    automaticChecks_->setObjectName(QStringLiteral("automaticallyChecksForUpdates"));
    connect(automaticChecks_, &QCheckBox::clicked, this,
            [this](bool on) { updates_.setAutomaticallyChecksForUpdates(on); });
    grid_->addWidget(automaticChecks_, row++, 1);
    auto* packaged = makeSecondaryNote(QStringLiteral("Vardun is updated by your system's package manager."));
    packaged->setObjectName(QStringLiteral("updatesNote"));
    grid_->addWidget(packaged, row++, 1);

    // The state is published on the main thread.
    updateState_ = updates_.statePublisher().sink([this, packaged](const AppUpdateSettings::State& state) {
        checkNow_->setEnabled(state.canCheckForUpdates);
        automaticChecks_->setEnabled(state.isAvailable);
        automaticChecks_->setChecked(state.isAvailable && state.automaticallyChecksForUpdates);
        packaged->setVisible(!state.isAvailable);
    });
}

void GeneralPane::setHelperToolSection(QWidget* section)
{
    auto* layout = helperSlot_->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(section);
}

void GeneralPane::setGlobalShortcut(GlobalShortcut* shortcut)
{
    globalShortcut_ = shortcut;
    globalShortcutState_ = {};
    if (!shortcut)
        return;
    // Published on the main thread, from the grab the recorder's own edit
    // set off too.
    globalShortcutState_ = shortcut->statePublisher().sink(
        [this](const GlobalShortcut::State& state) {
            // What is recorded stays stored for a desktop that has global
            // shortcuts.
            shortcutRecorder_->setEnabled(state.unavailableReason.isEmpty());
            shortcutStateNote_ = state.unavailableReason.isEmpty() ? state.note : state.unavailableReason;
            showShortcutNote(shortcutStateNote_);
        },
        [this](const Completion&) { globalShortcut_ = nullptr; });
}

void GeneralPane::showShortcutNote(const QString& text)
{
    shortcutNote_->setText(text);
    shortcutNote_->setVisible(!text.isEmpty());
}

void GeneralPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (globalShortcut_)
        globalShortcut_->retryIfRefused();
}

void GeneralPane::setPromptsForTesting(Confirm confirm, ShowError showError)
{
    confirm_ = std::move(confirm);
    showError_ = showError ? std::move(showError) : showSystemProxyErrorAlert();
}

GeneralPane::ShowError GeneralPane::showSystemProxyErrorAlert()
{
    return [&alerts = alerts_](QWidget*, const std::exception_ptr& error) {
        SystemProxyErrorAlert::showUpdateError(alerts, error);
    };
}

void GeneralPane::overrideToggled(bool on)
{
    const auto pending = overrideOnLaunchChanged(on, *systemProxy_);
    if (!pending || !confirm_(this, systemProxyConfirmation(*pending)))
        return;
    if (std::exception_ptr error = confirmSystemProxyAction(*pending, *systemProxy_)) {
        // Shown once the confirmation is gone.
        QTimer::singleShot(0, this, [this, error] { showError_(this, error); });
    }
}

} // namespace vardun

#include "moc_GeneralPane.cpp"
