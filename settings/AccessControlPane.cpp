#include "settings/AccessControlPane.h"

#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/Images.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsPaneLayout.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace vardun {

namespace {

QFont ruleFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(12);
    return font;
}

// Deny and Allow side by side; answers the group.
QButtonGroup* addDecisionButtons(QWidget* parent, QBoxLayout* layout, AccessDecision current)
{
    auto* group = new QButtonGroup(parent);
    for (AccessDecision decision : {AccessDecision::deny, AccessDecision::allow}) {
        auto* button = new QRadioButton(rawValue(decision));
        button->setObjectName(rawValue(decision).toLower());
        button->setChecked(decision == current);
        group->addButton(button, static_cast<int>(decision));
        layout->addWidget(button);
    }
    return group;
}

// Each edit works on the list as stored now, normalised as shown; entries
// this build does not understand are kept.
void editAccessRules(const std::function<AccessControlList(AccessControlList)>& edit)
{
    Keys::accessControlList().update(
        [&edit](AccessControlList stored) { return edit(normalizedAccessControlList(stored)); });
}

QWidget* makeRuleRow(const AccessControlEntry& entry, int index)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("rule%1").arg(index));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 5, 4, 6);
    layout->setSpacing(8);
    auto* network = new QLabel(entry.network);
    network->setObjectName(QStringLiteral("network"));
    network->setFont(ruleFont());
    layout->addWidget(network);
    layout->addStretch(1);
    QButtonGroup* decisions = addDecisionButtons(row, layout, entry.accessDecision);
    if (!isKnownNetwork(entry)) {
        // Not an address this build can match: shown as written, greyed,
        // and only removable.
        network->setEnabled(false);
        network->setToolTip(QStringLiteral("Not an IP address or subnet; this rule is not used."));
        for (QAbstractButton* button : decisions->buttons())
            button->setEnabled(false);
    }
    QObject::connect(decisions, &QButtonGroup::idClicked, row, [index](int id) {
        editAccessRules([&](AccessControlList list) {
            return withDecisionChanged(std::move(list), index, static_cast<AccessDecision>(id));
        });
    });
    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("remove"));
    remove->setAutoRaise(true);
    remove->setToolTip(QStringLiteral("Remove rule"));
    if (auto image = symbolImage(QStringLiteral("list-remove-symbolic"), QStringLiteral("Remove rule")))
        remove->setIcon(image->icon);
    else
        remove->setText(QStringLiteral("\u2212"));
    QObject::connect(remove, &QToolButton::clicked, row, [index] {
        editAccessRules([&](AccessControlList list) { return withRuleRemoved(std::move(list), index); });
    });
    layout->addWidget(remove);
    return row;
}

} // namespace

AddAccessRuleSheet::AddAccessRuleSheet(std::function<void(const AccessControlEntry&)> onSubmit, QWidget* parent)
    : QDialog(parent), onSubmit_(std::move(onSubmit))
{
    setWindowTitle(QStringLiteral("New Access Rule"));
    setWindowModality(Qt::WindowModal);
    constexpr int kFormWidth = 288;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("New Access Rule"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    stack->addWidget(title, 0, Qt::AlignHCenter);

    network_ = new QLineEdit;
    network_->setObjectName(QStringLiteral("network"));
    network_->setPlaceholderText(QStringLiteral("IP address or subnet"));
    network_->setFixedWidth(kFormWidth - 40);
    connect(network_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.setNetwork(text);
        showValidation();
    });
    stack->addWidget(network_, 0, Qt::AlignHCenter);

    auto* actionRow = new QHBoxLayout;
    actionRow->addWidget(new QLabel(QStringLiteral("Action")));
    auto* choices = new QVBoxLayout;
    QButtonGroup* decisions = addDecisionButtons(this, choices, model_.accessDecision());
    connect(decisions, &QButtonGroup::idClicked, this,
            [this](int id) { model_.setAccessDecision(static_cast<AccessDecision>(id)); });
    actionRow->addLayout(choices);
    actionRow->addStretch(1);
    auto* actionBox = new QWidget;
    actionBox->setFixedWidth(kFormWidth);
    actionBox->setLayout(actionRow);
    stack->addWidget(actionBox, 0, Qt::AlignHCenter);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancel"));
    create_ = new QPushButton(QStringLiteral("Create"));
    create_->setObjectName(QStringLiteral("create"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &AddAccessRuleSheet::create);
    // Return creates only while the address is valid.
    connect(network_, &QLineEdit::returnPressed, this, &AddAccessRuleSheet::create);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(create_, 1);
    stack->addLayout(buttons);

    connect(&model_, &AddAccessRuleModel::validationFeedbackChanged, this, &AddAccessRuleSheet::showValidation);
    showValidation();
    network_->setFocus();
}

void AddAccessRuleSheet::showValidation()
{
    create_->setEnabled(model_.canCreate());
    create_->setDefault(model_.canCreate());
    QPalette palette = network_->palette();
    palette.setColor(QPalette::Text, model_.isShowingValidationError()
                                         ? QColor(Qt::red)
                                         : QGuiApplication::palette().color(QPalette::Text));
    network_->setPalette(palette);
}

bool AddAccessRuleSheet::create()
{
    if (!model_.canCreate())
        return false;
    onSubmit_(model_.makeEntry());
    return true;
}

AccessControlPane::AccessControlPane(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(kSettingsPaneWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    header->addWidget(new QLabel(QStringLiteral("Allow connections with the rules below:")));
    header->addWidget(makeSecondaryNote(QStringLiteral("Connections from this computer are always allowed.")));
    stack->addLayout(header);

    // Eight rows show; more scroll.
    const int lineHeight = QFontMetrics(ruleFont()).height();
    auto* listHost = new QWidget;
    listHost->setFixedHeight(8 * (lineHeight + 5 + 6) + 1 + 16);
    listStack_ = new QStackedLayout(listHost);
    listStack_->setStackingMode(QStackedLayout::StackAll);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("rules"));
    scroll->setWidgetResizable(true);
    auto* rowsHost = new QWidget;
    rows_ = new QVBoxLayout(rowsHost);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    rows_->addStretch(1);
    scroll->setWidget(rowsHost);
    auto* empty = new QLabel(QStringLiteral("No Access Rules"));
    empty->setObjectName(QStringLiteral("emptyRules"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setForegroundRole(QPalette::PlaceholderText);
    empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    listStack_->addWidget(empty);
    listStack_->addWidget(scroll);
    stack->addWidget(listHost);

    auto* bottom = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("Add Rule\u2026"));
    add->setObjectName(QStringLiteral("addRule"));
    connect(add, &QPushButton::clicked, this, &AccessControlPane::openAddRuleSheet);
    bottom->addWidget(add);
    bottom->addStretch(1);
    bottom->addWidget(new QLabel(QStringLiteral("When no rule matches:")));
    defaultDecision_ = new QComboBox;
    defaultDecision_->setObjectName(QStringLiteral("defaultAccessDecision"));
    bindComboBox(defaultDecision_, Keys::defaultAccessDecision(),
                 {{QStringLiteral("Ask"), std::optional<AccessDecision>()},
                  {QStringLiteral("Deny"), std::optional<AccessDecision>(AccessDecision::deny)},
                  {QStringLiteral("Allow"), std::optional<AccessDecision>(AccessDecision::allow)}});
    bottom->addWidget(defaultDecision_);
    stack->addLayout(bottom);

    runSheet_ = [](QDialog* sheet) { sheet->open(); };
    showRules();
    followKeys(
        this, [this] { showRules(); }, Keys::accessControlList());
}

void AccessControlPane::showRules()
{
    while (rows_->count() > 1) {
        QLayoutItem* item = rows_->takeAt(0);
        // A row's own button may be what changed the list.
        item->widget()->hide();
        item->widget()->deleteLater();
        delete item;
    }
    const AccessControlList list = normalizedAccessControlList(Keys::accessControlList().get());
    for (size_t i = 0; i < list.size(); ++i)
        rows_->insertWidget(static_cast<int>(i), makeRuleRow(list[i], static_cast<int>(i)));
    listStack_->widget(0)->setVisible(list.empty());
    listStack_->widget(0)->raise();
}

void AccessControlPane::openAddRuleSheet()
{
    delete sheet_.data();
    sheet_ = new AddAccessRuleSheet([this](const AccessControlEntry& entry) { submit(entry); }, window());
    runSheet_(sheet_);
}

void AccessControlPane::submit(const AccessControlEntry& entry)
{
    if (sheet_)
        sheet_->accept();
    editAccessRules([&](AccessControlList list) { return withRuleAdded(std::move(list), entry); });
}

} // namespace vardun
