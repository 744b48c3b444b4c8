#include "status_center/StatusDetailsViews.h"

#include "foundation/alerts/Alert.h"
#include "foundation/alerts/ErrorDescription.h"
#include "platform/PrivilegedHelperTool.h"
#include "shell/SystemProxyErrorAlert.h"
#include "status_center/StatusCenterStyle.h"
#include "status_center/model/StatusCenterViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vardun {

namespace status_center {

namespace {

QVBoxLayout* detailsColumn(QWidget* widget, int spacing = 10)
{
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

void showAlert(AlertPresenter& alerts, const QString& title, const QString& message)
{
    Alert alert;
    alert.messageText = title;
    alert.informativeText = message;
    alert.buttons = {QStringLiteral("OK")};
    alerts.runModal(alert);
}

QPushButton* settingsButton(const std::function<void()>& show, QWidget* parent)
{
    QPushButton* button = smallButton(QStringLiteral("Open Settings"), parent);
    QObject::connect(button, &QPushButton::clicked, parent, [show] {
        if (show)
            show();
    });
    return button;
}

QHBoxLayout* buttonRow(QVBoxLayout* column)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    column->addLayout(row);
    return row;
}

// A rounded tinted badge: rule titles and "Unresolved".
class Badge final : public ElidedLabel {
public:
    Badge(const QString& text, const QFont& font, QWidget* parent) : ElidedLabel(text, parent)
    {
        setFont(font);
        setContentsMargins(5, 2, 5, 2);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
        painter.end();
        ElidedLabel::paintEvent(event);
    }
};

QWidget* environmentIssueDetails(StatusCenterViewModel& model, AlertPresenter& alerts,
                                 const RulesDiagnosticEnvironmentIssueDisplayItem& issue, QWidget* parent)
{
    auto* block = new QWidget(parent);
    QVBoxLayout* column = detailsColumn(block, 8);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    QLabel* message = sentenceLabel(issue.message, block);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(message, 1);
    row->addSpacing(8);
    row->addWidget(new RulesFilePathButton(issue.filePath, issue.position, block), 0, Qt::AlignVCenter);
    column->addLayout(row);
    QPushButton* repair = smallButton(QStringLiteral("Repair"), block);
    QObject::connect(repair, &QPushButton::clicked, block, [&model, &alerts] {
        if (auto alert = model.repairRulesEnvironment())
            showAlert(alerts, alert->title, alert->message);
    });
    column->addWidget(repair, 0, Qt::AlignLeft);
    return block;
}

QWidget* ruleIssuesDetails(const std::vector<RulesDiagnosticRuleIssueDisplayItem>& issues, QWidget* parent)
{
    auto* block = new QWidget(parent);
    QVBoxLayout* column = detailsColumn(block, 8);
    column->setContentsMargins(0, 4, 0, 0);
    auto* header = new QHBoxLayout;
    header->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Issues"), block);
    title->setFont(systemFont(12, QFont::Medium));
    header->addWidget(title);
    header->addWidget(secondaryLabel(QString::number(issues.size()), systemFont(12, QFont::Medium), block));
    header->addStretch(1);
    column->addLayout(header);

    auto* list = new QWidget(block);
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(13, 0, 0, 0);
    entries->setSpacing(8);
    bool first = true;
    for (const auto& issue : issues) {
        if (!first) {
            auto* divider = new DashedDivider(list);
            entries->addSpacing(2);
            entries->addWidget(divider);
            entries->addSpacing(2);
        }
        first = false;
        auto* rowWidget = new QWidget(list);
        QVBoxLayout* rowColumn = detailsColumn(rowWidget, 4);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* name = new Badge(issue.title, systemFont(12), rowWidget);
        name->setObjectName(QStringLiteral("ruleIssueTitle"));
        line->addWidget(name, 0);
        line->addStretch(1);
        if (issue.position) {
            QLabel* position = secondaryLabel(*issue.position, systemFont(11, QFont::Medium), rowWidget);
            position->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(position);
        }
        // The row shows the position already.
        line->addWidget(new RulesFilePathButton(issue.filePath, std::nullopt, rowWidget));
        rowColumn->addLayout(line);
        QLabel* message = sentenceLabel(issue.message, rowWidget);
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rowColumn->addWidget(message);
        entries->addWidget(rowWidget);
    }
    column->addWidget(list);
    return block;
}

} // namespace

QWidget* makeProxyServerDetails(StatusCenterViewModel& model, const StatusCenterActions& actions)
{
    auto* widget = new QWidget;
    QVBoxLayout* column = detailsColumn(widget);
    const ProxyServerDetails details = proxyServerDetails(model.proxyServerStatus());
    if (!details.facts.empty())
        column->addWidget(factsGrid(details.facts, widget));
    if (details.sentence)
        column->addWidget(sentenceLabel(*details.sentence, widget));
    if (details.offersSettings)
        column->addWidget(settingsButton(actions.showProxiesPane, widget), 0, Qt::AlignLeft);
    return widget;
}

QWidget* makeCACertificateDetails(StatusCenterViewModel& model, const StatusCenterActions& actions,
                                  AlertPresenter& alerts)
{
    auto* widget = new QWidget;
    QVBoxLayout* column = detailsColumn(widget);
    const CACertificateDetails details = caCertificateDetails(model.caCertificateStatus());
    column->addWidget(factsGrid(details.facts, widget));
    column->addWidget(secondaryLabel(details.trustNote, systemFont(11), widget));
    static_cast<QLabel*>(column->itemAt(column->count() - 1)->widget())->setWordWrap(true);
    QHBoxLayout* buttons = buttonRow(column);
    if (details.trustButtonTitle) {
        QPushButton* trust = smallButton(*details.trustButtonTitle, widget);
        QObject::connect(trust, &QPushButton::clicked, widget, [&model, &alerts] {
            try {
                model.trustCertificate();
            } catch (...) {
                showAlert(alerts, QStringLiteral("Could not trust the root certificate"),
                          errorDescription(std::current_exception()));
            }
        });
        buttons->addWidget(trust);
    }
    buttons->addWidget(settingsButton(actions.showCertificatesPane, widget));
    buttons->addStretch(1);
    return widget;
}

QWidget* makeHelperToolDetails(StatusCenterViewModel& model, const StatusCenterActions& actions, AlertPresenter& alerts)
{
    auto* widget = new QWidget;
    QVBoxLayout* column = detailsColumn(widget);
    const HelperToolDetails details = helperToolDetails(model.helperToolStatus());
    column->addWidget(sentenceLabel(details.sentence, widget));
    QHBoxLayout* buttons = buttonRow(column);
    buttons->addWidget(settingsButton(actions.showGeneralPane, widget));
    if (details.offersEnable) {
        QPushButton* enable = smallButton(QStringLiteral("Enable Helper Tool"), widget);
        QObject::connect(enable, &QPushButton::clicked, widget, [&model, &alerts] {
            if (auto failure = model.enableHelper())
                showAlert(alerts, QLatin1String(platform::kHelperInstallFailedMessage), *failure);
        });
        buttons->addWidget(enable);
    }
    buttons->addStretch(1);
    return widget;
}

QWidget* makeSystemProxyDetails(StatusCenterViewModel& model, AlertPresenter& alerts)
{
    auto* widget = new QWidget;
    QVBoxLayout* column = detailsColumn(widget);
    const SystemProxyDetails details = systemProxyDetails(model.systemProxyStatus());
    column->addWidget(sentenceLabel(details.message, widget));
    if (details.buttonTitle) {
        QPushButton* button = smallButton(*details.buttonTitle, widget);
        QObject::connect(button, &QPushButton::clicked, widget, [&model, &alerts] {
            try {
                model.toggleSystemProxy();
            } catch (...) {
                // The section already shows the state after the attempt.
                SystemProxyErrorAlert::showUpdateError(alerts, std::current_exception());
            }
        });
        column->addWidget(button, 0, Qt::AlignLeft);
    }
    return widget;
}

QWidget* makeRulesDetails(StatusCenterViewModel& model, AlertPresenter& alerts)
{
    auto* widget = new QWidget;
    QVBoxLayout* column = detailsColumn(widget, 4);
    const RulesStatus& status = model.rulesStatus();

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    if (model.isCheckingRules()) {
        auto* spinner = new QProgressBar(widget);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 8);
        header->addWidget(spinner);
        auto* label = new QLabel(QStringLiteral("Inspecting rule system"), widget);
        label->setFont(systemFont(12));
        header->addWidget(label);
    } else {
        auto* label = new QLabel(QStringLiteral("Active Profile:"), widget);
        label->setFont(systemFont(12));
        header->addWidget(label);
        if (status.activeProfile) {
            auto* name = new ElidedLabel(*status.activeProfile, widget);
            name->setObjectName(QStringLiteral("activeProfile"));
            name->setFont(systemFont(12, QFont::Medium));
            name->setTextInteractionFlags(Qt::TextSelectableByMouse);
            name->setToolTip(*status.activeProfile);
            header->addWidget(name);
        } else {
            header->addWidget(new Badge(QStringLiteral("Unresolved"), systemFont(11, QFont::Medium), widget));
        }
    }
    header->addStretch(1);
    QToolButton* check = symbolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("Check Rules"), 13, widget);
    check->setObjectName(QStringLiteral("checkRules"));
    // Never shown disabled; a press during a run is dropped by the model.
    QObject::connect(check, &QToolButton::clicked, widget, [&model] { model.runRulesDiagnostics(); });
    header->addWidget(check);
    column->addLayout(header);

    if (model.isCheckingRules())
        return widget;
    if (status.environmentIssue)
        column->addWidget(environmentIssueDetails(model, alerts, *status.environmentIssue, widget));
    else if (!status.ruleIssues.empty())
        column->addWidget(ruleIssuesDetails(status.ruleIssues, widget));
    else if (status.status == StatusState::ready)
        column->addWidget(secondaryLabel(QStringLiteral("No issues found."), systemFont(12), widget));
    return widget;
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    // Narrower than its text when the row is, wider never.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString ElidedLabel::displayedText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    const int ellipsis = std::min(fontMetrics().horizontalAdvance(QStringLiteral("…")),
                                  fontMetrics().horizontalAdvance(text()));
    return {ellipsis + margins.left() + margins.right(), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    const QString shown = displayedText();
    if (shown == text()) {
        // Whole: QLabel paints it, with the selection.
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, shown);
}

RulesFilePathButton::RulesFilePathButton(QString filePath, std::optional<QString> position, QWidget* parent)
    : QFrame(parent)
    , filePath_(std::move(filePath))
    , position_(std::move(position))
    , button_(symbolButton(QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("Show File Path"), 13, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button_);
    connect(button_, &QToolButton::clicked, this, &RulesFilePathButton::toggle);
}

void RulesFilePathButton::toggle()
{
    if (popover_) {
        popover_->close();
        return;
    }
    popover_ = new QFrame(this, Qt::Popup);
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    // A press on the button that opened it closes it, and only that.
    popover_->setAttribute(Qt::WA_NoMouseReplay);
    popover_->setFrameShape(QFrame::StyledPanel);
    QVBoxLayout* column = detailsColumn(popover_, 4);
    column->setContentsMargins(16, 10, 16, 10);
    auto* header = new QHBoxLayout;
    header->addWidget(secondaryLabel(QStringLiteral("File Path"), systemFont(12, QFont::Medium), popover_));
    header->addStretch(1);
    if (position_) {
        QLabel* position = secondaryLabel(*position_, systemFont(11, QFont::Medium), popover_);
        position->setTextInteractionFlags(Qt::TextSelectableByMouse);
        header->addWidget(position);
    }
    column->addLayout(header);
    auto* path = new QLabel(filePath_, popover_);
    path->setObjectName(QStringLiteral("filePath"));
    path->setFont(monospacedFont(11));
    path->setWordWrap(true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path->setFixedWidth(280);
    column->addWidget(path);
    popover_->adjustSize();
    // Beside the button, at its trailing edge.
    popover_->move(button_->mapToGlobal(QPoint(button_->width(), 0)));
    popover_->show();
}

DashedDivider::DashedDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
}

void DashedDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QPen pen(secondaryTextColor(palette()));
    pen.setWidth(1);
    pen.setDashPattern({2, 2});
    painter.setPen(pen);
    painter.drawLine(0, 0, width(), 0);
}

} // namespace status_center
} // namespace vardun

#include "moc_StatusDetailsViews.cpp"
