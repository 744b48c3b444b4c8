#include "settings/ExternalProxiesSheet.h"

#include "settings/SettingsFields.h"
#include "settings/SettingsPaneLayout.h"
#include "settings/model/PortField.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace vardun {

namespace {

constexpr ExternalProxyType kProxyTypes[] = {ExternalProxyType::http, ExternalProxyType::https,
                                             ExternalProxyType::socks};

void showSaveFailure(QWidget* sheet, const QString& description)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Failed to Save Password"),
                    QStringLiteral("Failed to Save Password"), QMessageBox::Ok, sheet);
    box.setInformativeText(description);
    box.exec();
}

} // namespace

ExternalProxiesSheet::ExternalProxiesSheet(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("External Proxies"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(480);
    showError_ = [this](const QString& description) { showSaveFailure(this, description); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Everything but the buttons scrolls when the window is too low for it.
    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("externalProxiesContent"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* use = new QCheckBox(QStringLiteral("Use external proxy servers"));
    use->setObjectName(QStringLiteral("useExternalProxy"));
    QFont bold = use->font();
    bold.setWeight(QFont::DemiBold);
    use->setFont(bold);
    use->setChecked(editor_.useExternalProxy());
    connect(use, &QCheckBox::toggled, this, [this](bool on) { editor_.setUseExternalProxy(on); });
    auto* useBox = new QHBoxLayout;
    useBox->setContentsMargins(20, 20, 20, 20);
    useBox->addWidget(use);
    stack->addLayout(useBox);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(20, 0, 20, 0);
    middle->setSpacing(16);
    types_ = new QListWidget;
    types_->setObjectName(QStringLiteral("proxyTypes"));
    types_->setFixedWidth(120);
    for (ExternalProxyType type : kProxyTypes) {
        auto* item = new QListWidgetItem(rawValue(type), types_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(editor_.settings().config(type)->isEnabled() ? Qt::Checked : Qt::Unchecked);
        item->setSizeHint(QSize(0, types_->fontMetrics().height() + 12));
    }
    types_->setSpacing(2);
    types_->setFixedHeight(3 * (types_->fontMetrics().height() + 16) + 2 * types_->frameWidth() + 4);
    connect(types_, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0 && row < 3)
            selectType(kProxyTypes[row]);
    });
    connect(types_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const int row = types_->row(item);
        if (row >= 0 && row < 3)
            editor_.settings().config(kProxyTypes[row])->setEnabled(item->checkState() == Qt::Checked);
    });
    middle->addWidget(types_, 0, Qt::AlignTop);

    auto* form = new QVBoxLayout;
    form->setSpacing(12);
    auto* serverGrid = new QGridLayout;
    serverGrid->setVerticalSpacing(10);
    int r = 0;
    host_ = new QLineEdit;
    host_->setObjectName(QStringLiteral("host"));
    host_->setPlaceholderText(QStringLiteral("IP Address"));
    connect(host_, &QLineEdit::textEdited, this, [this](const QString& text) { config().setHost(text); });
    addPaneRow(serverGrid, r, QStringLiteral("Server:"), host_);
    serverGrid->itemAtPosition(0, 1)->setAlignment(Qt::Alignment());
    port_ = new PortField(
        true, [this] { return config().port(); }, [this](qint64 port) { config().setPort(port); });
    port_->setObjectName(QStringLiteral("port"));
    addPaneRow(serverGrid, r, QStringLiteral("Port:"), port_);
    form->addLayout(serverGrid);
    form->addWidget(makeDivider());
    requiresAuthentication_ = new QCheckBox(QStringLiteral("Proxy requires authentication"));
    requiresAuthentication_->setObjectName(QStringLiteral("requiresAuthentication"));
    connect(requiresAuthentication_, &QCheckBox::toggled, this, [this](bool on) {
        config().setRequiresAuthentication(on);
        showConfig();
    });
    form->addWidget(requiresAuthentication_);
    auto* authGrid = new QGridLayout;
    authGrid->setVerticalSpacing(10);
    r = 0;
    username_ = new QLineEdit;
    username_->setObjectName(QStringLiteral("username"));
    connect(username_, &QLineEdit::textEdited, this, [this](const QString& text) { config().setUsername(text); });
    addPaneRow(authGrid, r, QStringLiteral("Username:"), username_);
    password_ = new QLineEdit;
    password_->setObjectName(QStringLiteral("password"));
    password_->setEchoMode(QLineEdit::Password);
    connect(password_, &QLineEdit::textEdited, this, [this](const QString& text) { config().setPassword(text); });
    addPaneRow(authGrid, r, QStringLiteral("Password:"), password_);
    for (int i = 0; i < 2; ++i)
        authGrid->itemAtPosition(i, 1)->setAlignment(Qt::Alignment());
    usernameLabel_ = qobject_cast<QLabel*>(authGrid->itemAtPosition(0, 0)->widget());
    passwordLabel_ = qobject_cast<QLabel*>(authGrid->itemAtPosition(1, 0)->widget());
    form->addLayout(authGrid);
    middle->addLayout(form, 1);
    stack->addLayout(middle);

    auto* bypass = new QVBoxLayout;
    bypass->setContentsMargins(20, 20, 20, 20);
    bypass->setSpacing(8);
    bypass->addWidget(new QLabel(QStringLiteral("Bypass external proxies for these hosts & domains:")));
    auto* hosts = new HostsEditor([this](const QString& text) { editor_.settings().setExceptions(text); });
    hosts->setObjectName(QStringLiteral("exceptions"));
    hosts->showText(editor_.settings().exceptions());
    bypass->addWidget(hosts);
    auto* simple = new QCheckBox(QStringLiteral("Exclude simple hostnames"));
    simple->setObjectName(QStringLiteral("excludeSimpleHostnames"));
    simple->setChecked(editor_.settings().excludeSimpleHostnames());
    connect(simple, &QCheckBox::toggled, this, [this](bool on) { editor_.settings().setExcludeSimpleHostnames(on); });
    bypass->addWidget(simple);
    stack->addLayout(bypass);
    scroll_->setWidget(content);
    outer->addWidget(scroll_, 1);
    outer->addWidget(makeDivider());

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(20, 20, 20, 20);
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    const int width = std::max({48, cancel->sizeHint().width(), ok->sizeHint().width()});
    cancel->setMinimumWidth(width);
    ok->setMinimumWidth(width);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, &ExternalProxiesSheet::commit);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    outer->addLayout(buttons);

    types_->setCurrentRow(0);
    showConfig();
}

QRect externalProxiesSheetGeometry(int naturalHeight, int width, const QRect& owner, const QRect& screen,
                                   int frameExtraHeight)
{
    // Whole, however low the window it is a sheet of: only a screen too
    // low for it makes it scroll. Its top is the window's, raised as far as
    // its bottom needs to stay on the screen, its title bar too.
    const int height = std::min(naturalHeight, std::max(0, screen.height() - frameExtraHeight));
    const int lowest = screen.bottom() + 1 - frameExtraHeight - height;
    const int top = std::max(screen.top(), std::min(owner.top(), lowest));
    return {owner.x() + (owner.width() - width) / 2, top, width, height};
}

void ExternalProxiesSheet::fitToWindow()
{
    const int natural = scroll_->widget()->sizeHint().height() + (sizeHint().height() - scroll_->sizeHint().height());
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    fittedFrameExtra_ = frameExtraHeight();
    const QScreen* shownOn = owner ? owner->screen() : screen();
    if (!shownOn) {
        resize(width(), natural);
        return;
    }
    const QRect available = shownOn->availableGeometry();
    const QRect placed = externalProxiesSheetGeometry(natural, width(), owner ? owner->geometry() : geometry(),
                                                      available, fittedFrameExtra_);
    resize(placed.size());
    if (owner)
        move(placed.topLeft());
}

void ExternalProxiesSheet::showEvent(QShowEvent* event)
{
    fitToWindow();
    QDialog::showEvent(event);
}

void ExternalProxiesSheet::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // A window manager may frame the sheet only after it is shown.
    if (isVisible() && frameExtraHeight() != fittedFrameExtra_)
        fitToWindow();
}

ExternalProxyConfig& ExternalProxiesSheet::config() const
{
    return *editor_.settings().config(type_);
}

void ExternalProxiesSheet::selectType(ExternalProxyType type)
{
    type_ = type;
    const int row = static_cast<int>(type);
    if (types_->currentRow() != row)
        types_->setCurrentRow(row);
    showConfig();
}

void ExternalProxiesSheet::showConfig()
{
    const ExternalProxyConfig& c = config();
    const QSignalBlocker b1(host_), b2(requiresAuthentication_), b3(username_), b4(password_);
    if (host_->text() != c.host())
        host_->setText(c.host());
    port_->setText(portDisplayText(c.port(), true));
    requiresAuthentication_->setChecked(c.requiresAuthentication());
    if (username_->text() != c.username())
        username_->setText(c.username());
    if (password_->text() != c.password())
        password_->setText(c.password());
    // The fields keep their contents while authentication is off.
    username_->setEnabled(c.requiresAuthentication());
    password_->setEnabled(c.requiresAuthentication());
    const QPalette::ColorRole role = c.requiresAuthentication() ? QPalette::WindowText : QPalette::PlaceholderText;
    usernameLabel_->setForegroundRole(role);
    passwordLabel_->setForegroundRole(role);
}

bool ExternalProxiesSheet::commit()
{
    if (auto error = editor_.commit()) {
        showError_(*error);
        return false;
    }
    accept();
    return true;
}

} // namespace vardun

#include "moc_ExternalProxiesSheet.cpp"
