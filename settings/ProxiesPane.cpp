#include "settings/ProxiesPane.h"

#include "foundation/settings_keys/Keys.h"
#include "settings/ExternalProxiesSheet.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsFields.h"
#include "settings/SettingsPaneLayout.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vardun {

ProxiesPane::ProxiesPane(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(kSettingsPaneWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(16);

    auto* gridHost = new QWidget;
    auto* grid = new QGridLayout(gridHost);
    grid->setContentsMargins(0, 0, 0, 0);
    int r = 0;
    port_ = new PortField(
        false, [] { return Keys::httpProxyPort().get(); }, [](qint64 port) { Keys::httpProxyPort().set(port); });
    port_->setObjectName(QStringLiteral("httpProxyPort"));
    port_->setLowestPort(1);
    addPaneRow(grid, r, QStringLiteral("Listen on Port:"), port_);
    auto* autoAssign = new QCheckBox(QStringLiteral("Automatically assign a port"));
    autoAssign->setObjectName(QStringLiteral("httpProxyAutoAssignPort"));
    bindCheckBox(autoAssign, Keys::httpProxyAutoAssignPort());
    grid->addWidget(autoAssign, r++, 1);
    auto* allInterfaces = new QCheckBox(QStringLiteral("Listen on all interfaces"));
    allInterfaces->setObjectName(QStringLiteral("httpProxyListenOnAllInterfaces"));
    bindCheckBox(allInterfaces, Keys::httpProxyListenOnAllInterfaces());
    grid->addWidget(allInterfaces, r++, 1);
    const auto showPort = [this] {
        port_->setEnabled(!Keys::httpProxyAutoAssignPort().get());
        port_->portChanged();
    };
    showPort();
    followKeys(port_, showPort, Keys::httpProxyPort(), Keys::httpProxyAutoAssignPort());
    stack->addWidget(gridHost, 0, Qt::AlignHCenter);
    stack->addWidget(makeDivider());

    auto* bypass = new QVBoxLayout;
    bypass->setSpacing(8);
    bypass->addWidget(new QLabel(QStringLiteral("Bypass Vardun for these hosts & domains:")));
    auto* caption = makeSecondaryNote(QStringLiteral(
        "Entries are added to the system proxy bypass list. Separate entries with spaces; wildcards are supported."));
    caption->setWordWrap(true);
    bypass->addWidget(caption);
    auto* hosts = new HostsEditor([](const QString& text) { Keys::systemProxyExceptions().set(text); });
    hosts->setObjectName(QStringLiteral("systemProxyExceptions"));
    hosts->showText(Keys::systemProxyExceptions().get());
    followKeys(
        hosts, [hosts] { hosts->showText(Keys::systemProxyExceptions().get()); }, Keys::systemProxyExceptions());
    bypass->addWidget(hosts);
    stack->addLayout(bypass);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* external = new QPushButton(QStringLiteral("External Proxies\u2026"));
    external->setObjectName(QStringLiteral("externalProxies"));
    connect(external, &QPushButton::clicked, this, &ProxiesPane::openExternalProxies);
    buttons->addWidget(external);
    stack->addLayout(buttons);

    runSheet_ = [](QWidget* sheet) { static_cast<QDialog*>(sheet)->open(); };
}

void ProxiesPane::openExternalProxies()
{
    // A new sheet each time, from the stored settings.
    auto* sheet = new ExternalProxiesSheet(window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    runSheet_(sheet);
}

} // namespace vardun

#include "moc_ProxiesPane.cpp"
