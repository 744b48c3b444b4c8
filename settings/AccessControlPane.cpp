#include "settings/AccessControlPane.h"

#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/Images.h"
#include "settings/SettingsBindings.h"
#include "settings/SettingsPaneLayout.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMimeData>
#include <QMouseEvent>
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

#include <algorithm>
#include <functional>
#include <optional>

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

// What a dragged rule row carries: its offset in the list shown.
constexpr const char* kAccessRuleRowsMime = "application/x-vardun-access-rule-row";

// A rule row picked up by its address or its background.
class RuleRowWidget : public QWidget {
public:
    explicit RuleRowWidget(int index) : index_(index) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            pressedAt_ = event->position().toPoint();
        QWidget::mousePressEvent(event);
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)
            || (event->position().toPoint() - *pressedAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        pressedAt_.reset();
        auto* mime = new QMimeData;
        mime->setData(QString::fromLatin1(kAccessRuleRowsMime), QByteArray::number(index_));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(grab());
        drag->setHotSpot(event->position().toPoint());
        drag->exec(Qt::MoveAction);
    }

private:
    int index_;
    std::optional<QPoint> pressedAt_;
};

QWidget* makeRuleRow(const AccessControlEntry& entry, int index)
{
    auto* row = new RuleRowWidget(index);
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

// The rows' host takes the rows dropped on it and shows where they go.
class AccessRuleRowsHost : public QWidget {
public:
    AccessRuleRowsHost(QVBoxLayout*& rows, std::function<void(QList<int>, int)> onMove) : onMove_(std::move(onMove))
    {
        setAcceptDrops(true);
        rows = new QVBoxLayout(this);
        rows_ = rows;
        indicator_ = new QFrame(this);
        indicator_->setObjectName(QStringLiteral("dropIndicator"));
        indicator_->setFrameShape(QFrame::HLine);
        indicator_->setFixedHeight(2);
        indicator_->setStyleSheet(QStringLiteral("background: palette(highlight); border: none;"));
        indicator_->hide();
    }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasFormat(QString::fromLatin1(kAccessRuleRowsMime)))
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        const QList<QWidget*> rows = ruleRows();
        const int destination = accessRuleDropDestination(middles(rows), event->position().toPoint().y());
        const int y = rows.isEmpty()              ? 0
                      : destination < rows.size() ? rows[destination]->geometry().top()
                                                  : rows.back()->geometry().bottom();
        indicator_->setGeometry(0, std::max(0, y - 1), width(), 2);
        indicator_->show();
        indicator_->raise();
        event->acceptProposedAction();
    }
    void dragLeaveEvent(QDragLeaveEvent*) override { indicator_->hide(); }
    void dropEvent(QDropEvent* event) override
    {
        indicator_->hide();
        bool ok = false;
        const int row = event->mimeData()->data(QString::fromLatin1(kAccessRuleRowsMime)).toInt(&ok);
        if (!ok)
            return;
        event->acceptProposedAction();
        onMove_({row}, accessRuleDropDestination(middles(ruleRows()), event->position().toPoint().y()));
    }

private:
    QList<QWidget*> ruleRows() const
    {
        QList<QWidget*> widgets;
        for (int i = 0; i < rows_->count(); ++i)
            if (QWidget* widget = rows_->itemAt(i)->widget(); widget && widget->isVisible())
                widgets.append(widget);
        return widgets;
    }
    static QList<int> middles(const QList<QWidget*>& rows)
    {
        QList<int> result;
        for (QWidget* row : rows)
            result.append(row->geometry().center().y());
        return result;
    }

    std::function<void(QList<int>, int)> onMove_;
    QVBoxLayout* rows_ = nullptr;
    QFrame* indicator_ = nullptr;
};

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
    auto* rowsHost = new AccessRuleRowsHost(
        rows_, [this](QList<int> rows, int destination) { moveRules(std::move(rows), destination); });
    rowsHost->setObjectName(QStringLiteral("ruleRows"));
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

void AccessControlPane::moveRules(QList<int> rows, int destination)
{
    editAccessRules([&](AccessControlList list) { return withRulesMoved(list, rows, destination); });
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

#include "moc_AccessControlPane.cpp"
