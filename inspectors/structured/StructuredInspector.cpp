#include "inspectors/structured/StructuredInspector.h"

#include "foundation/alerts/ErrorDescription.h"
#include "core/flows/Message.h"
#include "inspector_views/MessageContentRules.h"
#include "inspectors/structured/JSONNodePaths.h"
#include "inspectors/structured/JSONPathQueryField.h"
#include "inspectors/structured/StructuredPathControl.h"
#include "inspectors/structured/StructuredPlaceholders.h"
#include "inspectors/structured/StructuredTextInspector.h"
#include "inspectors/structured/StructuredValueInspector.h"
#include "ui_common/SplitViewAutosave.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace vardun {

namespace {

constexpr int kActionBarHeight = 32;

// The name under which a field of the tab keeps its recents.
QString recentsName(const MessageInspectionContext& context, const char* field)
{
    return context.recentsBaseName + QStringLiteral(".Recents") + QLatin1String(field);
}

} // namespace

void StructuredNodeState::syncFromSelection()
{
    if (!selection || selection->origin != JSONOrigin::original)
        return;
    const std::shared_ptr<JSONNode>& node = selection->node;
    selectedOriginalNode = node;
    if (node->isContainer())
        query.basePath = jsonPath(node);
    else if (const std::shared_ptr<JSONNode> parent = node->parent())
        query.basePath = jsonPath(parent);
    else
        query.basePath = QStringLiteral("$");
}

std::unique_ptr<StructuredInspector> StructuredInspector::make(const MessageInspectionContext& context,
                                                               AlertPresenter& alerts)
{
    return std::make_unique<StructuredInspector>(context, alerts);
}

StructuredInspector::StructuredInspector(const MessageInspectionContext& context, AlertPresenter& alerts,
                                         QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , splitter_(new InspectorPanesSplitView(context.autosaveName(context.layoutBaseName) + QStringLiteral(".SplitView"),
                                            this))
    , nodeTabs_(new QStackedWidget)
    , placeholder_(new StructuredEmptyPlaceholder)
    , original_(new StructuredNodeViewController(JSONOrigin::original))
    , queried_(new StructuredNodeViewController(JSONOrigin::queried))
    , valueInspector_(new StructuredValueInspector(recentsName(context, ".ValueFind"), alerts))
    , leftPaneButton_(new QToolButton)
    , rightPaneButton_(new QToolButton)
    , pathControl_(new StructuredPathControl)
    , queryField_(new JSONPathQueryField)
    , cutNoticeLabel_(new QLabel)
{
    setObjectName(QStringLiteral("StructuredInspector"));
    nodeTabs_->addWidget(placeholder_);
    nodeTabs_->addWidget(original_);
    nodeTabs_->addWidget(queried_);
    nodeTabs_->setCurrentIndex(static_cast<int>(Tab::placeholder));

    splitter_->setInspector(this);
    splitter_->addPane(nodeTabs_);
    splitter_->addPane(valueInspector_);
    splitter_->setChildrenCollapsible(true);
    splitter_->setHandleWidth(context.layoutMode == MessageInspectorLayoutMode::combinedMessages ? 1 : 2);
    splitter_->setSizes({200, 200});
    if (context.layoutMode == MessageInspectorLayoutMode::combinedMessages)
        splitter_->setSizes({1, 0});
    // The divider is kept per window and layout; a stored position wins
    // over the collapsed value pane of the combined layout.
    setSplitViewAutosaveName(*splitter_, splitter_->autosaveName());

    auto* bar = new QWidget;
    bar->setFixedHeight(kActionBarHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 0, 6, 0);
    leftPaneButton_->setText(QStringLiteral("◧"));
    leftPaneButton_->setToolTip(QStringLiteral("Toggle Tree View"));
    rightPaneButton_->setText(QStringLiteral("◨"));
    rightPaneButton_->setToolTip(QStringLiteral("Toggle Text View"));
    for (QToolButton* button : {leftPaneButton_, rightPaneButton_}) {
        button->setCheckable(true);
        button->setAutoRaise(true);
    }
    queryField_->setClearButtonEnabled(true);
    queryField_->setPrefixString(nodeState_.query.basePath);
    queryField_->setRecentsAutosaveName(recentsName(context, ".JSONPath"));
    original_->findBarController()->searchField()->setRecentsAutosaveName(recentsName(context, ".NodeFind"));
    queryField_->setMaximumWidth(260);
    row->addWidget(leftPaneButton_);
    row->addWidget(pathControl_, 1);
    row->addWidget(queryField_, 1);
    row->addWidget(rightPaneButton_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    cutNoticeLabel_->setObjectName(QStringLiteral("cutNotice"));
    cutNoticeLabel_->setWordWrap(true);
    cutNoticeLabel_->setTextFormat(Qt::PlainText);
    cutNoticeLabel_->setContentsMargins(8, 4, 8, 4);
    cutNoticeLabel_->setForegroundRole(QPalette::PlaceholderText);
    cutNoticeLabel_->hide();
    column->addWidget(cutNoticeLabel_);
    column->addWidget(splitter_, 1);
    column->addWidget(bar);

    connect(leftPaneButton_, &QToolButton::clicked, this, &StructuredInspector::toggleLeftPane);
    connect(rightPaneButton_, &QToolButton::clicked, this, &StructuredInspector::toggleRightPane);
    // The buttons follow the panes however they change: a switch, a drag
    // of the divider, a restored position.
    nodeTabs_->installEventFilter(this);
    valueInspector_->installEventFilter(this);
    connect(splitter_, &QSplitter::splitterMoved, this, &StructuredInspector::updatePaneButtons);
    updatePaneButtons();
    // A query typed is run once the typing pauses (each run evaluates the
    // whole tree); Return and a query set from a menu run at once.
    queryPause_.setSingleShot(true);
    queryPause_.setInterval(kQueryPause);
    connect(&queryPause_, &QTimer::timeout, this, &StructuredInspector::applyQueryField);
    connect(queryField_, &QLineEdit::textEdited, this, [this] {
        queryTyped_ = true;
        queryPause_.start();
    });
    connect(queryField_, &QLineEdit::returnPressed, this, &StructuredInspector::applyQueryField);
    connect(queryField_, &JSONPathQueryField::prefixCompleted, this, &StructuredInspector::applyQueryField);
    connect(queryField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        nodeState_.query.expression = text;
        if (std::exchange(queryTyped_, false))
            return; // the pause runs it
        applyQueryField();
    });
    original_->onSelectionChanged = [this](std::shared_ptr<JSONNode> node) {
        selectionChanged(JSONOrigin::original, std::move(node));
    };
    queried_->onSelectionChanged = [this](std::shared_ptr<JSONNode> node) {
        selectionChanged(JSONOrigin::queried, std::move(node));
    };
    // A component of the path selects its node in the outline shown.
    pathControl_->onClickPathNode = [this](const std::shared_ptr<JSONNode>& node) {
        if (StructuredNodeViewController* outline = currentNodeViewController())
            outline->reveal(node);
    };
    original_->onUseAsQuery = [this](const QString& path) {
        setQuery(path);
        queryField_->setFocus();
    };
}

StructuredInspector::~StructuredInspector()
{
    // The tab strip holds the accessory; its buttons call into this tab.
    delete accessory_;
}

StructuredInspector::Tab StructuredInspector::currentTab() const
{
    return static_cast<Tab>(nodeTabs_->currentIndex());
}

StructuredNodeViewController* StructuredInspector::currentNodeViewController() const
{
    switch (currentTab()) {
    case Tab::original:
        return original_;
    case Tab::queried:
        return queried_;
    default:
        return nullptr;
    }
}

void StructuredInspector::showPlaceholder(const QString& error)
{
    nodeTabs_->setCurrentIndex(static_cast<int>(Tab::placeholder));
    placeholder_->setError(error.isNull() ? std::nullopt : std::optional<QString>(error));
}

QLabel* StructuredInspector::placeholderLabel() const
{
    return placeholder_->textField();
}

QWidget* StructuredInspector::accessoryView()
{
    if (!accessory_) {
        accessory_ = new StructuredInspectorAccessory;
        accessory_->onOpenQuery = [this] {
            queryField_->setFocus(Qt::OtherFocusReason);
            queryField_->selectAll();
        };
        accessory_->onClearQuery = [this] { setQuery(QString()); };
        updateAccessory();
    }
    return accessory_;
}

void StructuredInspector::updateAccessory()
{
    if (!accessory_)
        return;
    accessory_->setRootPresent(nodeState_.originalRootNode != nullptr);
    accessory_->setNodeSelected(nodeState_.selection.has_value());
    accessory_->setQueryExpression(appliedExpression_);
}

void StructuredInspector::inspect(const std::shared_ptr<Message>& message)
{
    // A body cut by the record limit ends where the limit fell, whatever it
    // was in the middle of: the parser's complaint there is about the cut,
    // not about the JSON the server sent.
    cutNote_ = message ? bodyNotWholeNote(*message) : QString();
    cutNoticeLabel_->setText(cutNote_);
    cutNoticeLabel_->hide();
    placeholder_->setError(std::nullopt);
    // A body an imported file did not hold is told too, not shown as empty.
    auto showCutNote = [this] {
        nodeTabs_->setCurrentIndex(static_cast<int>(Tab::placeholder));
        placeholder_->setCutNote(cutNote_);
    };
    std::shared_ptr<JSONNode> root;
    try {
        root = message ? message->body().asJSON() : nullptr;
    } catch (...) {
        if (!cutNote_.isEmpty())
            showCutNote();
        else
            showPlaceholder(errorDescription(std::current_exception()));
        return;
    }
    if (!root) {
        if (!cutNote_.isEmpty())
            showCutNote();
        else
            showPlaceholder(QString());
        return;
    }
    // What parsed of a cut body is not the whole body either.
    cutNoticeLabel_->setVisible(!cutNote_.isEmpty());
    nodeState_.originalRootNode = root;
    nodeTabs_->setCurrentIndex(static_cast<int>(Tab::original));
    original_->setRootNode(root);
    // A query typed before the body came applies to it.
    if (!appliedExpression_.isEmpty())
        applyQuery(appliedExpression_);
    updateAccessory();
}

void StructuredInspector::reset()
{
    cutNote_.clear();
    cutNoticeLabel_->clear();
    cutNoticeLabel_->hide();
    original_->setRootNode(nullptr);
    queried_->setRootNode(nullptr);
    valueInspector_->reset();
    nodeState_.reset();
    queryField_->setPrefixString(nodeState_.query.basePath);
    appliedExpression_.clear();
    queryField_->clear();
    pathControl_->setNode(nullptr);
    updateAccessory();
}

void StructuredInspector::applyQueryField()
{
    queryPause_.stop();
    const QString trimmed = queryField_->text().trimmed();
    if (trimmed == appliedExpression_)
        return;
    appliedExpression_ = trimmed;
    applyQuery(trimmed);
    updateAccessory();
}

void StructuredInspector::setQuery(const QString& expression)
{
    queryField_->setText(expression);
}

void StructuredInspector::applyQuery(const QString& expression)
{
    if (!nodeState_.originalRootNode)
        return;
    if (expression.isEmpty() || expression == QLatin1String("$")) {
        nodeTabs_->setCurrentIndex(static_cast<int>(Tab::original));
        queried_->setRootNode(nullptr);
        if (nodeState_.selectedOriginalNode)
            nodeState_.selection = StructuredNodeState::Selection {nodeState_.selectedOriginalNode,
                                                                   JSONOrigin::original};
        else
            nodeState_.selection.reset();
        syncFromSelection();
        return;
    }
    std::shared_ptr<JSONNode> result = nodeState_.originalRootNode->query(expression);
    nodeState_.selection.reset();
    if (result) {
        nodeTabs_->setCurrentIndex(static_cast<int>(Tab::queried));
        queried_->setRootNode(std::move(result));
    } else {
        showPlaceholder(QString());
        queried_->setRootNode(nullptr);
    }
    syncFromSelection();
}

void StructuredInspector::selectionChanged(JSONOrigin origin, std::shared_ptr<JSONNode> node)
{
    // Only the outline shown speaks for the selection.
    if ((origin == JSONOrigin::original) != (currentTab() == Tab::original))
        return;
    if (node)
        nodeState_.selection = StructuredNodeState::Selection {std::move(node), origin};
    else
        nodeState_.selection.reset();
    syncFromSelection();
}

void StructuredInspector::syncFromSelection()
{
    nodeState_.syncFromSelection();
    queryField_->setPrefixString(nodeState_.query.basePath);
    const std::shared_ptr<JSONNode> node = nodeState_.selection ? nodeState_.selection->node : nullptr;
    pathControl_->setNode(node);
    valueInspector_->setSelection(node, nodeState_.selection ? nodeState_.selection->origin : JSONOrigin::original);
    updateAccessory();
}

void StructuredInspector::toggleLeftPane()
{
    if (splitter_->sizes().value(0) == 0)
        splitter_->expandPane(0);
    else
        splitter_->collapsePane(0);
    updatePaneButtons();
}

void StructuredInspector::toggleRightPane()
{
    if (splitter_->sizes().value(1) == 0)
        splitter_->expandPane(1);
    else
        splitter_->collapsePane(1);
    updatePaneButtons();
}

void StructuredInspector::updatePaneButtons()
{
    const QList<int> sizes = splitter_->sizes();
    leftPaneButton_->setChecked(sizes.value(0) > 0);
    rightPaneButton_->setChecked(sizes.value(1) > 0);
}

bool StructuredInspector::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == nodeTabs_ || watched == valueInspector_))
        updatePaneButtons();
    return QWidget::eventFilter(watched, event);
}

} // namespace vardun

#include "moc_StructuredInspector.cpp"
