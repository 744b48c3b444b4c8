#include "status_center/StatusCenterView.h"

#include "foundation/widgets/Colors.h"
#include "foundation/widgets/Images.h"
#include "status_center/StatusCenterStyle.h"
#include "status_center/model/StatusCenterViewModel.h"

#include <QEvent>
#include <QFrame>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace vardun {

namespace status_center {

namespace {

constexpr int kPadding = 12;
constexpr qreal kCornerRadius = 10;
constexpr int kDot = 8;
constexpr int kChevron = 12;
constexpr int kFocusRingWidth = 2;
// Stands in for a critically damped spring of about 0.16 s.
int statusCardAnimationMs = 200;

} // namespace

StatusCheckHeader::StatusCheckHeader(QWidget* parent) : QAbstractButton(parent)
{
    // Reached with Tab and opened with Space; a click opens it without
    // leaving a focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Expand"));
}

void StatusCheckHeader::setCheck(const StatusCheck& check)
{
    check_ = check;
    setText(check.title);
    setAccessibleName(check.title + QStringLiteral(", ") + stateLabel());
    update();
}

void StatusCheckHeader::setExpanded(bool expanded)
{
    setToolTip(expanded ? QStringLiteral("Collapse") : QStringLiteral("Expand"));
}

void StatusCheckHeader::setChevronTurn(qreal turn)
{
    turn_ = turn;
    update();
}

QString StatusCheckHeader::stateLabel() const
{
    return statusStateLabel(check_.status);
}

QSize StatusCheckHeader::sizeHint() const
{
    const QFontMetrics title(systemFont(13, QFont::Medium));
    const QFontMetrics state(systemFont(12, QFont::Medium));
    const int width = title.horizontalAdvance(check_.title) + 12 + kDot + 6 + state.horizontalAdvance(stateLabel()) + 12
                      + kChevron + 2 * kPadding;
    return {width, std::max(title.height(), state.height()) + 2 * kPadding};
}

void StatusCheckHeader::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect());
    if (isDown() || underMouse()) {
        QColor shade = palette().color(QPalette::WindowText);
        shade.setAlphaF(isDown() ? 0.10 : 0.04);
        QPainterPath path;
        path.addRoundedRect(area, kCornerRadius, kCornerRadius);
        painter.fillPath(path, shade);
    }
    const QRectF inner = area.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    const QColor secondary = secondaryTextColor(palette());

    // From the trailing edge: the chevron, the state's label, its dot.
    QRectF chevron(inner.right() - kChevron, inner.center().y() - kChevron / 2.0, kChevron, kChevron);
    if (auto image = symbolImage(QStringLiteral("chevron.down"))) {
        const qreal ratio = devicePixelRatioF();
        QPixmap pixmap = tinted(image->icon.pixmap(QSize(kChevron, kChevron), ratio), secondary);
        painter.save();
        painter.translate(chevron.center());
        painter.rotate(-180 * turn_);
        painter.drawPixmap(QRectF(-kChevron / 2.0, -kChevron / 2.0, kChevron, kChevron), pixmap, QRectF(pixmap.rect()));
        painter.restore();
    }
    const QFont stateFont = systemFont(12, QFont::Medium);
    const QFontMetrics stateMetrics(stateFont);
    const qreal stateWidth = stateMetrics.horizontalAdvance(stateLabel());
    const QRectF stateRect(chevron.left() - 12 - stateWidth, inner.top(), stateWidth, inner.height());
    painter.setFont(stateFont);
    painter.setPen(secondary);
    painter.drawText(stateRect, Qt::AlignVCenter | Qt::AlignLeft, stateLabel());
    const QRectF dot(stateRect.left() - 6 - kDot, inner.center().y() - kDot / 2.0, kDot, kDot);
    painter.setPen(Qt::NoPen);
    painter.setBrush(stateDotColor(check_.status, palette()));
    painter.drawEllipse(dot);

    painter.setFont(systemFont(13, QFont::Medium));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(QRectF(inner.left(), inner.top(), dot.left() - 12 - inner.left(), inner.height()),
                     Qt::AlignVCenter | Qt::AlignLeft, check_.title);

    if (hasFocus()) {
        painter.setPen(QPen(interactiveControlAccentColor(palette()), kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = kFocusRingWidth / 2.0;
        painter.drawRoundedRect(area.adjusted(inset, inset, -inset, -inset), kCornerRadius - inset,
                                kCornerRadius - inset);
    }
}

StatusDetailsReveal::StatusDetailsReveal(QWidget* block, QWidget* parent) : QWidget(parent), block_(block)
{
    block_->setParent(this);
    block_->show();
}

void StatusDetailsReveal::setReveal(qreal reveal)
{
    reveal_ = reveal;
    // While it moves, exactly its share of the block; then as the block.
    setSizePolicy(QSizePolicy::Preferred, reveal_ < 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    updateGeometry();
    placeBlock();
}

int StatusDetailsReveal::fullHeight(int width) const
{
    const int forWidth = block_->hasHeightForWidth() ? block_->heightForWidth(width) : -1;
    return forWidth >= 0 ? forWidth : block_->sizeHint().height();
}

QSize StatusDetailsReveal::sizeHint() const
{
    const QSize block = block_->sizeHint();
    if (reveal_ >= 1)
        return block;
    return {block.width(), static_cast<int>(std::lround(fullHeight(width()) * reveal_))};
}

QSize StatusDetailsReveal::minimumSizeHint() const
{
    if (reveal_ >= 1)
        return block_->minimumSizeHint();
    return {block_->minimumSizeHint().width(), sizeHint().height()};
}

bool StatusDetailsReveal::hasHeightForWidth() const
{
    return reveal_ >= 1 && block_->hasHeightForWidth();
}

int StatusDetailsReveal::heightForWidth(int width) const
{
    return reveal_ >= 1 ? block_->heightForWidth(width) : static_cast<int>(std::lround(fullHeight(width) * reveal_));
}

bool StatusDetailsReveal::event(QEvent* event)
{
    // The block is in no layout: its changes come here as a request.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        placeBlock();
    }
    return QWidget::event(event);
}

void StatusDetailsReveal::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeBlock();
}

void StatusDetailsReveal::placeBlock()
{
    const int height = reveal_ >= 1 ? this->height() : std::max(this->height(), fullHeight(width()));
    block_->setGeometry(0, 0, width(), height);
}

StatusCheckSection::StatusCheckSection(StatusCheck check, std::function<QWidget*()> makeDetails, QWidget* parent)
    : QFrame(parent)
    , check_(std::move(check))
    , makeDetails_(std::move(makeDetails))
    , header_(new StatusCheckHeader(this))
    , layout_(new QVBoxLayout(this))
    , animation_(new QVariantAnimation(this))
{
    setObjectName(rawValue(check_.id));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(header_);
    header_->setCheck(check_);
    connect(header_, &QAbstractButton::clicked, this, &StatusCheckSection::headerPressed);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { applyProgress(value.toReal()); });
    connect(animation_, &QAbstractAnimation::finished, this, &StatusCheckSection::animationFinished);
}

void StatusCheckSection::setAnimationDuration(int milliseconds)
{
    statusCardAnimationMs = std::max(0, milliseconds);
}

int StatusCheckSection::animationDuration()
{
    return statusCardAnimationMs;
}

bool StatusCheckSection::isAnimating() const
{
    return animation_->state() == QAbstractAnimation::Running;
}

void StatusCheckSection::setCheck(const StatusCheck& check)
{
    check_ = check;
    header_->setCheck(check);
}

void StatusCheckSection::setExpanded(bool expanded)
{
    if (expanded == expanded_)
        return;
    expanded_ = expanded;
    header_->setExpanded(expanded);
    if (expanded) {
        // Opened again while closing: the same block turns back, made anew.
        if (details_)
            refreshDetails();
        else
            makeDetails();
    }
    const qreal target = expanded ? 1 : 0;
    animation_->stop();
    // A turn back mid-way takes only the share of the way it has to go.
    const int duration = static_cast<int>(std::lround(statusCardAnimationMs * std::abs(target - progress_)));
    if (duration <= 0) {
        applyProgress(target);
        animationFinished();
        return;
    }
    applyProgress(progress_);
    animation_->setDuration(duration);
    animation_->setStartValue(progress_);
    animation_->setEndValue(target);
    animation_->start();
}

void StatusCheckSection::applyProgress(qreal progress)
{
    progress_ = progress;
    header_->setChevronTurn(progress);
    if (details_)
        details_->setReveal(progress);
}

void StatusCheckSection::animationFinished()
{
    applyProgress(expanded_ ? 1 : 0);
    if (!expanded_ && details_) {
        // Later: a button of the details may be what is running now.
        details_->hide();
        details_->deleteLater();
        details_ = nullptr;
    }
}

void StatusCheckSection::makeDetails()
{
    auto* holder = new QWidget;
    auto* block = new QVBoxLayout(holder);
    block->setContentsMargins(kPadding, 0, kPadding, kPadding);
    block->setSpacing(12);
    auto* divider = new QFrame(holder);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12);
    dividerPalette.setColor(QPalette::WindowText, line);
    divider->setPalette(dividerPalette);
    block->addWidget(divider);
    block->addWidget(makeDetails_());
    details_ = new StatusDetailsReveal(holder, this);
    details_->setReveal(progress_);
    layout_->addWidget(details_);
    details_->show();
}

void StatusCheckSection::refreshDetails()
{
    if (!details_)
        return;
    auto* block = static_cast<QVBoxLayout*>(details_->block()->layout());
    QLayoutItem* old = block->takeAt(1);
    if (old) {
        old->widget()->hide();
        old->widget()->deleteLater();
        delete old;
    }
    QWidget* made = makeDetails_();
    block->addWidget(made);
    made->show();
}

void StatusCheckSection::paintEvent(QPaintEvent*)
{
    // A card a shade off the window, with a faint edge, in either appearance.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor window = palette().color(QPalette::Window);
    QColor fill = palette().color(QPalette::Base);
    fill.setAlphaF(window.lightnessF() > 0.5 ? 0.75 : 0.35);
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlphaF(0.10);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
}

} // namespace status_center

using status_center::StatusCheckSection;

StatusCenterView::StatusCenterView(StatusCenterViewModel& model, StatusCenterActions actions, AlertPresenter& alerts,
                                   QWidget* parent)
    : QScrollArea(parent), model_(model), actions_(std::move(actions)), alerts_(alerts)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    for (const StatusCheck& check : model_.checks()) {
        std::function<QWidget*()> make;
        switch (check.id) {
        case StatusCheckID::proxyServer:
            make = [this] { return status_center::makeProxyServerDetails(model_, actions_); };
            break;
        case StatusCheckID::caCertificate:
            make = [this] { return status_center::makeCACertificateDetails(model_, actions_, alerts_); };
            break;
        case StatusCheckID::helperTool:
            make = [this] { return status_center::makeHelperToolDetails(model_, actions_, alerts_); };
            break;
        case StatusCheckID::systemProxy:
            make = [this] { return status_center::makeSystemProxyDetails(model_, alerts_); };
            break;
        case StatusCheckID::rules:
            make = [this] { return status_center::makeRulesDetails(model_, alerts_); };
            break;
        }
        auto* section = new StatusCheckSection(check, std::move(make), content);
        const StatusCheckID id = check.id;
        connect(section, &StatusCheckSection::headerPressed, this,
                [this, id] { setExpandedCheckID(expandedCheckID_ == id ? std::nullopt : std::optional(id)); });
        sections_.push_back(section);
        column->addWidget(section);
    }
    column->addStretch(1);
    setWidget(content);

    connect(&model_, &StatusCenterViewModel::checksChanged, this, &StatusCenterView::checksChanged);
    // The open card follows its record; the others are made when opened.
    auto refresh = [this](StatusCheckID id) {
        return [this, id] {
            if (auto* s = section(id))
                s->refreshDetails();
        };
    };
    connect(&model_, &StatusCenterViewModel::proxyServerStatusChanged, this, refresh(StatusCheckID::proxyServer));
    connect(&model_, &StatusCenterViewModel::caCertificateStatusChanged, this, refresh(StatusCheckID::caCertificate));
    connect(&model_, &StatusCenterViewModel::helperToolStatusChanged, this, refresh(StatusCheckID::helperTool));
    connect(&model_, &StatusCenterViewModel::systemProxyStatusChanged, this, refresh(StatusCheckID::systemProxy));
    connect(&model_, &StatusCenterViewModel::rulesStatusChanged, this, refresh(StatusCheckID::rules));
    connect(&model_, &StatusCenterViewModel::isCheckingRulesChanged, this, refresh(StatusCheckID::rules));
}

void StatusCenterView::setExpandedCheckID(std::optional<StatusCheckID> id)
{
    expandedCheckID_ = id;
    for (auto* s : sections_)
        s->setExpanded(id == s->checkID());
}

status_center::StatusCheckSection* StatusCenterView::section(StatusCheckID id) const
{
    for (auto* s : sections_)
        if (s->checkID() == id)
            return s;
    return nullptr;
}

void StatusCenterView::checksChanged()
{
    for (const StatusCheck& check : model_.checks())
        if (auto* s = section(check.id))
            s->setCheck(check);
}

void StatusCenterView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    model_.refreshStatuses();
    if (!model_.hasCheckedRules())
        model_.runRulesDiagnostics();
}

} // namespace vardun

#include "moc_StatusCenterView.cpp"
