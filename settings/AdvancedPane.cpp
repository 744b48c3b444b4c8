#include "settings/AdvancedPane.h"

#include "core/services/IPLocation.h"
#include "foundation/alerts/ErrorDescription.h"
#include "ui_common/DesktopToolFailureAlert.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/RevealInFileManager.h"
#include "foundation/widgets/SystemBeep.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsPaneLayout.h"
#include "settings/model/SettingsChoices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vardun {

namespace {

// "Unlimited" (0) apart from the limits by a separator.
std::vector<SettingsMenuItem<qint64>> menuItems(const std::vector<LimitChoice>& choices)
{
    std::vector<SettingsMenuItem<qint64>> items;
    for (const auto& choice : choices) {
        items.push_back({choice.title, choice.value});
        if (choice.value == 0)
            items.push_back(SettingsMenuItem<qint64>::separator());
    }
    return items;
}

QComboBox* makeLimitMenu(const QString& name, const SettingsKey<qint64>& key, const std::vector<LimitChoice>& choices)
{
    auto* combo = new QComboBox;
    combo->setObjectName(key.name());
    combo->setAccessibleName(name);
    bindComboBox(combo, key, menuItems(choices));
    return combo;
}

void showLoadFailure(QWidget* pane, const QString& description)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Could not load GeoIP database"),
                    QStringLiteral("Could not load GeoIP database"), QMessageBox::Ok, pane->window());
    box.setInformativeText(description);
    box.exec();
}

} // namespace

AdvancedPane::AdvancedPane(QWidget* parent) : QWidget(parent)
{
    showError_ = [this](const QString& description) { showLoadFailure(this, description); };
    load_ = [](const QString& path) { setGeoIPDatabase(path); };
    QGridLayout* grid = makePaneGrid(this);
    int r = 0;

    auto* requests = new QWidget;
    auto* requestsStack = new QVBoxLayout(requests);
    requestsStack->setContentsMargins(0, 0, 0, 0);
    requestsStack->setSpacing(4);
    requestsStack->addWidget(makeLimitMenu(QStringLiteral("Keep Recent Requests"), Keys::maximumRecordedRequestCount(),
                                           requestCountChoices()),
                             0, Qt::AlignLeft);
    requestsStack->addWidget(
        makeSecondaryNote(QStringLiteral("This limit may be exceeded while requests are selected.")));
    addPaneRow(grid, r, QStringLiteral("Keep Recent Requests:"), requests);
    grid->itemAtPosition(r - 1, 0)->setAlignment(Qt::AlignRight | Qt::AlignTop);
    addPaneRow(
        grid, r, QStringLiteral("Maximum Body Size:"),
        makeLimitMenu(QStringLiteral("Maximum Body Size"), Keys::maximumRecordedMessageBodyBytes(), bodySizeChoices()));
    addPaneDivider(grid, r);

    auto* geoIP = new QWidget;
    auto* geoStack = new QVBoxLayout(geoIP);
    geoStack->setContentsMargins(0, 0, 0, 0);
    geoStack->setSpacing(4);
    auto* fileRow = new QHBoxLayout;
    fileRow->setSpacing(4);
    fileLabel_ = new QLabel;
    fileLabel_->setObjectName(QStringLiteral("geoIPFile"));
    fileLabel_->setMaximumWidth(220);
    fileRow->addWidget(fileLabel_);
    reveal_ = new QToolButton;
    reveal_->setObjectName(QStringLiteral("revealGeoIPDatabase"));
    reveal_->setAutoRaise(true);
    reveal_->setToolTip(QStringLiteral("Show in Folder"));
    if (auto image = symbolImage(QStringLiteral("go-next-symbolic"), QStringLiteral("Show in Folder")))
        reveal_->setIcon(image->icon);
    connect(reveal_, &QToolButton::clicked, this, [this] {
        const auto path = Keys::geoIPDatabasePath().get();
        if (!path || !QFileInfo::exists(*path)) {
            systemBeep();
            return;
        }
        QPointer<AdvancedPane> self(this);
        const QString folder = QFileInfo(*path).absolutePath();
        try {
            revealInFinder(QUrl::fromLocalFile(*path), [self, folder](const platform::DesktopToolFailure& failure) {
                if (self)
                    showFolderOpenFailure(self->window(), folder, failure);
            });
        } catch (const std::exception&) {
            systemBeep();
        }
    });
    fileRow->addWidget(reveal_);
    fileRow->addStretch(1);
    geoStack->addLayout(fileRow);
    note_ = makeSecondaryNote(
        QStringLiteral("Choose a MaxMind .mmdb file (country or city)\nto enable IP geolocation."));
    note_->setObjectName(QStringLiteral("geoIPNote"));
    geoStack->addWidget(note_);
    auto* buttons = new QHBoxLayout;
    auto* choose = new QPushButton(QStringLiteral("Choose\u2026"));
    choose->setObjectName(QStringLiteral("chooseGeoIPDatabase"));
    connect(choose, &QPushButton::clicked, this, &AdvancedPane::chooseGeoIPDatabase);
    clear_ = new QPushButton(QStringLiteral("Clear"));
    clear_->setObjectName(QStringLiteral("clearGeoIPDatabase"));
    // The database loaded stays in use until Vardun quits; the next start
    // loads none.
    connect(clear_, &QPushButton::clicked, this, [] { Keys::geoIPDatabasePath().set(std::nullopt); });
    buttons->addWidget(choose);
    buttons->addWidget(clear_);
    buttons->addStretch(1);
    geoStack->addLayout(buttons);
    addPaneRow(grid, r, QStringLiteral("GeoIP Database:"), geoIP);
    grid->itemAtPosition(r - 1, 0)->setAlignment(Qt::AlignRight | Qt::AlignTop);
    addPaneDivider(grid, r);

    auto* prompt = new QCheckBox(QStringLiteral("Ask to save sessions before closing windows"));
    prompt->setObjectName(QStringLiteral("promptBeforeClosingUnsavedSessionWindow"));
    bindCheckBox(prompt, Keys::promptBeforeClosingUnsavedSessionWindow());
    addPaneRow(grid, r, QStringLiteral("Warnings:"), prompt);
    auto* confirm = new QCheckBox(QStringLiteral("Confirm before clearing lists"));
    confirm->setObjectName(QStringLiteral("confirmBeforeClearingSessionList"));
    bindCheckBox(confirm, Keys::confirmBeforeClearingSessionList());
    grid->addWidget(confirm, r++, 1);

    showGeoIP();
    followKeys(
        this, [this] { showGeoIP(); }, Keys::geoIPDatabasePath());
}

void AdvancedPane::showGeoIP()
{
    const auto path = Keys::geoIPDatabasePath().get();
    const QString label = geoIPFileLabel(path);
    fileLabel_->setText(fileLabel_->fontMetrics().elidedText(label, Qt::ElideMiddle, 220));
    fileLabel_->setToolTip(path.value_or(QString()));
    const bool set = path && !path->isEmpty();
    reveal_->setVisible(set);
    note_->setVisible(!set);
    clear_->setVisible(set);
}

void AdvancedPane::chooseGeoIPDatabase()
{
    FilePanelOptions options;
    options.nameFilter = QStringLiteral("MaxMind Database (*.mmdb)");
    beginFilePanel(window(), options, [self = QPointer<AdvancedPane>(this)](std::optional<QString> path) {
        if (self && path)
            self->loadGeoIPDatabase(*path);
    });
}

void AdvancedPane::loadGeoIPDatabase(const QString& path)
{
    try {
        load_(path);
    } catch (...) {
        showError_(errorDescription(std::current_exception()));
        return;
    }
    Keys::geoIPDatabasePath().set(path);
}

} // namespace vardun

#include "moc_AdvancedPane.cpp"
