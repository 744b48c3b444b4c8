#include "rules_window/RulesDetailViewController.h"

#include "foundation/alerts/ErrorDescription.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Images.h"
#include "rules_window/RulesPrompter.h"
#include "rules_window/RulesWindowLog.h"
#include "ui_common/StatusColors.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vardun {

namespace {

// A centred column, its middle 20 pixels above the pane's middle.
QVBoxLayout* centredColumn(QWidget& pane, int spacing)
{
    auto* outer = new QVBoxLayout(&pane);
    outer->setContentsMargins(12, 0, 12, 40);
    outer->addStretch(1);
    auto* column = new QVBoxLayout;
    column->setSpacing(spacing);
    column->setAlignment(Qt::AlignHCenter);
    outer->addLayout(column);
    outer->addStretch(1);
    return column;
}

QLabel* imageLabel(QWidget& pane, const std::optional<Image>& image, int size)
{
    auto* label = new QLabel(&pane);
    label->setAlignment(Qt::AlignCenter);
    if (image) {
        followPalette(*label, [label, icon = image->icon, size] {
            QColor tint = label->palette().color(QPalette::WindowText);
            tint.setAlphaF(0.5);
            label->setPixmap(tinted(icon, tint).pixmap(size, size));
        });
        label->setAccessibleName(image->accessibilityDescription);
    }
    return label;
}

QLabel* textLabel(QWidget& pane, double pointSize, bool semibold, bool secondary)
{
    auto* label = new QLabel(&pane);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    if (semibold)
        font.setWeight(QFont::DemiBold);
    label->setFont(font);
    if (secondary) {
        QPalette palette = label->palette();
        QColor color = palette.color(QPalette::WindowText);
        color.setAlphaF(0.6);
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

} // namespace

RuleSetDetailsViewController::RuleSetDetailsViewController(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* column = centredColumn(*this, 12);
    column->addWidget(imageLabel(*this, symbolImage(QStringLiteral("folder"), QStringLiteral("Rule Set")), 48));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    nameLabel_ = textLabel(*this, 11.5, true, false);
    countLabel_ = textLabel(*this, 9, false, true);
    stateLabel_ = textLabel(*this, 9, false, true);
    stateLabel_->setObjectName(QStringLiteral("ruleSetStateLabel"));
    texts->addWidget(nameLabel_);
    texts->addWidget(countLabel_);
    texts->addWidget(stateLabel_);
    column->addLayout(texts);
    addRuleButton_ = new QPushButton(QStringLiteral("Add Rule"), this);
    addRuleButton_->setDefault(true);
    addRuleButton_->setMinimumHeight(30);
    column->addWidget(addRuleButton_, 0, Qt::AlignHCenter);
    connect(addRuleButton_, &QPushButton::clicked, this, [this] {
        if (model_.onAddRule)
            model_.onAddRule();
    });
    connect(&model_, &RuleSetDetailsViewModel::changed, this, &RuleSetDetailsViewController::refresh);
    refresh();
}

void RuleSetDetailsViewController::update(const RulesOutlineItemPtr& ruleSet)
{
    model_.onAddRule = [ruleSet] {
        RulesNotificationCenter::shared().post(
            QLatin1String(kRulesAddRuleRequestedNotification),
            {{QLatin1String(RulesItemActionNotificationKeys::ruleSetName), ruleSet->title}});
    };
    model_.update(*ruleSet);
}

void RuleSetDetailsViewController::refresh()
{
    nameLabel_->setText(QFontMetrics(nameLabel_->font()).elidedText(model_.name(), Qt::ElideRight, 360));
    countLabel_->setText(model_.ruleCountText());
    const auto state = model_.ruleSetStateText();
    stateLabel_->setVisible(state.has_value());
    stateLabel_->setText(state.value_or(QString()));
}

MultiSelectionDetailsViewController::MultiSelectionDetailsViewController(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* column = centredColumn(*this, 12);
    column->addWidget(
        imageLabel(*this, symbolImage(QStringLiteral("square.stack.3d.up"), QStringLiteral("Selection")), 48));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    titleLabel_ = textLabel(*this, 11.5, true, false);
    summaryLabel_ = textLabel(*this, 9, false, true);
    texts->addWidget(titleLabel_);
    texts->addWidget(summaryLabel_);
    column->addLayout(texts);
    connect(&model_, &MultiSelectionDetailsViewModel::changed, this, &MultiSelectionDetailsViewController::refresh);
    refresh();
}

void MultiSelectionDetailsViewController::refresh()
{
    titleLabel_->setText(model_.selectionTitle());
    const auto summary = model_.selectionSummary();
    summaryLabel_->setVisible(summary.has_value());
    summaryLabel_->setText(summary.value_or(QString()));
}

PlaceholderViewController::PlaceholderViewController(QWidget* parent) : QWidget(parent)
{
    QVBoxLayout* column = centredColumn(*this, 0);
    column->addWidget(imageLabel(*this, namedImage(QStringLiteral("NoSelection"), QStringLiteral("No Selection")), 64));
    QLabel* text = textLabel(*this, font().pointSizeF(), true, true);
    text->setText(QStringLiteral("No Selection"));
    column->addWidget(text);
}

RulesFindingsBar::RulesFindingsBar(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("rulesFindingsBar"));
    setAccessibleName(QStringLiteral("Issues"));
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(8);
    auto* icon = new QLabel(this);
    layout->addWidget(icon, 0, Qt::AlignTop);
    // Orange as the appearance shown (the bar's own background is the
    // shade: the appearance is the window's around it).
    followPalette(*this, [this, icon] {
        QPalette shade = palette();
        const QPalette around = parentWidget() ? parentWidget()->palette() : QApplication::palette(this);
        QColor background = statusColor(StatusColor::orange, around);
        background.setAlphaF(0.14);
        shade.setColor(QPalette::Window, background);
        setPalette(shade);
        if (const auto image = symbolImage(QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("Warning")))
            icon->setPixmap(tinted(image->icon, statusColor(StatusColor::orange, around)).pixmap(16, 16));
    });
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    titleLabel_ = new QLabel(this);
    QFont bold = titleLabel_->font();
    bold.setWeight(QFont::DemiBold);
    titleLabel_->setFont(bold);
    column->addWidget(titleLabel_);
    rowsWidget_ = new QWidget(this);
    auto* grid = new QGridLayout(rowsWidget_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(1, 1);
    column->addWidget(rowsWidget_);
    layout->addLayout(column, 1);
    hide();
}

void RulesFindingsBar::setFindings(const std::vector<RulesFileFinding>& findings)
{
    if (findings == findings_)
        return;
    findings_ = findings;
    auto* grid = static_cast<QGridLayout*>(rowsWidget_->layout());
    for (QLabel* label : rowsWidget_->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        delete label;
    setVisible(!findings_.empty());
    if (findings_.empty())
        return;
    titleLabel_->setText(
        findings_.size() == 1
            ? QStringLiteral("This file is skipped: the rules check found an issue.")
            : QStringLiteral("This file is skipped: the rules check found %1 issues.").arg(findings_.size()));
    // Too many rows would push the editor away; the first ones say enough.
    constexpr size_t kShown = 5;
    QColor secondary = palette().color(QPalette::WindowText);
    secondary.setAlphaF(0.6);
    for (size_t i = 0; i < std::min(findings_.size(), kShown); ++i) {
        const auto& finding = findings_[i];
        auto* position = new QLabel(diagnosticPosition(finding.line, finding.column).value_or(QString()), rowsWidget_);
        QPalette faded = position->palette();
        faded.setColor(QPalette::WindowText, secondary);
        position->setPalette(faded);
        position->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* message = new QLabel(finding.message, rowsWidget_);
        message->setWordWrap(true);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(position, static_cast<int>(i), 0, Qt::AlignTop);
        grid->addWidget(message, static_cast<int>(i), 1, Qt::AlignTop);
    }
    if (findings_.size() > kShown) {
        auto* more = new QLabel(QStringLiteral("%1 more in “Get Ready”").arg(findings_.size() - kShown), rowsWidget_);
        grid->addWidget(more, static_cast<int>(kShown), 1);
    }
}

std::vector<std::pair<QLabel*, QLabel*>> RulesFindingsBar::rows() const
{
    std::vector<std::pair<QLabel*, QLabel*>> rows;
    auto* grid = static_cast<QGridLayout*>(rowsWidget_->layout());
    for (int row = 0; row < grid->rowCount(); ++row) {
        auto* position = grid->itemAtPosition(row, 0);
        auto* message = grid->itemAtPosition(row, 1);
        if (position && message)
            rows.emplace_back(static_cast<QLabel*>(position->widget()), static_cast<QLabel*>(message->widget()));
    }
    return rows;
}

RulesDetailViewController::RulesDetailViewController(RulesWorkspaceModel& workspace, AlertPresenter& alerts,
                                                     QWidget* parent)
    : QWidget(parent), workspace_(workspace), alerts_(alerts)
{
    tabView_ = new QStackedWidget(this);
    findingsBar_ = new RulesFindingsBar(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(findingsBar_);
    layout->addWidget(tabView_, 1);
    QPointer<RulesDetailViewController> self(this);
    workspace_.onRemoveEditorModels = [self](const QStringList& ids) {
        if (self)
            self->editViewController()->removeCachedModels(ids);
    };
    placeholderViewController_ = new PlaceholderViewController(tabView_);
    panes_[QStringLiteral("placeholder")] = placeholderViewController_;
    tabView_->addWidget(placeholderViewController_);
}

EditViewController* RulesDetailViewController::editViewController()
{
    if (!editViewController_)
        editViewController_ = new EditViewController(workspace_, alerts_, tabView_);
    return editViewController_;
}

RuleSetDetailsViewController* RulesDetailViewController::ruleSetDetailsViewController()
{
    if (!ruleSetDetailsViewController_)
        ruleSetDetailsViewController_ = new RuleSetDetailsViewController(tabView_);
    return ruleSetDetailsViewController_;
}

MultiSelectionDetailsViewController* RulesDetailViewController::multiSelectionDetailsViewController()
{
    if (!multiSelectionDetailsViewController_)
        multiSelectionDetailsViewController_ = new MultiSelectionDetailsViewController(tabView_);
    return multiSelectionDetailsViewController_;
}

QString RulesDetailViewController::selectedPaneIdentifier() const
{
    for (const auto& [identifier, pane] : panes_) {
        if (pane == tabView_->currentWidget())
            return identifier;
    }
    return {};
}

void RulesDetailViewController::select(const QString& identifier, QWidget* pane)
{
    if (panes_.find(identifier) == panes_.end()) {
        panes_[identifier] = pane;
        tabView_->addWidget(pane);
    }
    tabView_->setCurrentWidget(pane);
}

void RulesDetailViewController::showPlaceholder()
{
    editedItem_.reset();
    findingsBar_->setFindings({});
    workspace_.setCurrentDocument(nullptr);
    select(QStringLiteral("placeholder"), placeholderViewController_);
}

void RulesDetailViewController::showEditor(const RulesOutlineItemPtr& item)
{
    RuleDocumentPtr document;
    try {
        document = workspace_.openDocument(item->id);
    } catch (...) {
        const auto error = std::current_exception();
        showPlaceholder();
        logRulesEditorError(QStringLiteral("Unable to open \"%1\"").arg(item->title), error);
        QWidget* top = window();
        presentErrorSheet(top == this ? nullptr : top, QStringLiteral("Unable to Open Rule"), error);
        return;
    }
    select(QStringLiteral("editor"), editViewController());
    // Before the text: a page slow to load may wait in a local loop.
    editedItem_ = item->id;
    findingsBar_->setFindings(item->findings);
    editViewController()->showDocument(document);
    workspace_.setCurrentDocument(document);
}

void RulesDetailViewController::showRuleSetDetails(const RulesOutlineItemPtr& item)
{
    editedItem_.reset();
    findingsBar_->setFindings({});
    workspace_.setCurrentDocument(nullptr);
    ruleSetDetailsViewController()->update(item);
    select(QStringLiteral("ruleSetDetails"), ruleSetDetailsViewController());
}

void RulesDetailViewController::showMultiSelectionDetails(const std::vector<RulesOutlineItemPtr>& items)
{
    editedItem_.reset();
    findingsBar_->setFindings({});
    workspace_.setCurrentDocument(nullptr);
    multiSelectionDetailsViewController()->update(items);
    select(QStringLiteral("multiSelectionDetails"), multiSelectionDetailsViewController());
}

void RulesDetailViewController::refreshEditorIfSelected()
{
    if (selectedPaneIdentifier() == QLatin1String("editor"))
        editViewController()->refreshDocument();
}

void RulesDetailViewController::saveEditorIfSelected()
{
    if (selectedPaneIdentifier() == QLatin1String("editor"))
        editViewController()->saveEditingDocument();
}

void RulesDetailViewController::updateFindings(const RulesFileFindings& findings)
{
    if (editedItem_ && selectedPaneIdentifier() == QLatin1String("editor"))
        findingsBar_->setFindings(findings.findings(*editedItem_));
    else
        findingsBar_->setFindings({});
}

void RulesDetailViewController::syncEditorDraft()
{
    if (editViewController_)
        editViewController_->syncDraftFromEditor();
}

bool RulesDetailViewController::editorHasUnreportedEdits() const
{
    return editViewController_ && editViewController_->hasUnreportedEdits();
}

void RulesDetailViewController::fetchEditorDraft(std::function<void()> done)
{
    if (!editViewController_) {
        done();
        return;
    }
    editViewController_->fetchDraftFromEditor(std::move(done));
}

} // namespace vardun

#include "moc_RulesDetailViewController.cpp"
