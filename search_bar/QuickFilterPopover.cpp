#include "search_bar/QuickFilterPopover.h"

#include "foundation/widgets/Images.h"
#include "foundation/widgets/ApplicationShortcuts.h"
#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Windows.h"
#include "ui_common/FilterIconColors.h"
#include "ui_common/NamedViewColors.h"

#include <QApplication>
#include <QButtonGroup>
#include <QPointer>
#include <QGridLayout>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QScreen>
#include <QStackedWidget>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

namespace vardun {

namespace {

QLabel* smallLabel(const QString& text, bool medium, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() - 1);
    if (medium)
        font.setWeight(QFont::Medium);
    label->setFont(font);
    return label;
}

// The logo and lines of the WebSocket and gRPC pages: the first line
// medium, the second (if any) secondary, 4 apart.
QWidget* categoryPage(const std::optional<Image>& logo, const QStringList& lines)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(16);
    auto* image = new QLabel;
    if (logo) {
        image->setPixmap(logo->icon.pixmap(QSize(44, 44)));
        image->setAccessibleName(logo->accessibilityDescription);
    }
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    for (int i = 0; i < lines.size(); ++i) {
        auto* label = smallLabel(lines[i], i == 0);
        label->setAlignment(Qt::AlignCenter);
        if (i > 0)
            label->setForegroundRole(QPalette::PlaceholderText);
        text->addWidget(label);
    }
    layout->addLayout(text);
    layout->addStretch();
    return page;
}

// The slash in a filled circle before "Hide".
QIcon negationSymbol(const QColor& color)
{
    constexpr int side = 12;
    QPixmap pixmap(side * 2, side * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0.5, 0.5, side - 1, side - 1);
    QPainterPath disc;
    disc.addEllipse(circle);
    QPainterPathStroker stroker;
    stroker.setWidth(1.6);
    QPainterPath slash;
    slash.moveTo(circle.left() + 2.8, circle.bottom() - 2.8);
    slash.lineTo(circle.right() - 2.8, circle.top() + 2.8);
    painter.fillPath(disc.subtracted(stroker.createStroke(slash)), color);
    painter.end();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled); // the button's half opacity dims it
    return icon;
}

// The pages' stack, as tall as the page shown: a plain stack keeps the
// tallest page's height (the HTTP page's) on every page.
class CategoryPages final : public QStackedWidget {
public:
    using QStackedWidget::QStackedWidget;

    // The shown page's hints within its own limits (the pages' fixed width).
    QSize sizeHint() const override
    {
        const QWidget* page = currentWidget();
        return page ? page->sizeHint().expandedTo(page->minimumSize()).boundedTo(page->maximumSize()) : QSize();
    }
    QSize minimumSizeHint() const override
    {
        const QWidget* page = currentWidget();
        return page ? page->minimumSizeHint().expandedTo(page->minimumSize()).boundedTo(page->maximumSize()) : QSize();
    }
};

// One segment of the category control; the chosen one in the accent
// colour. The style's own checked look (a shade darker) is barely visible
// on the dark palette.
class CategorySegment final : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        if (isChecked()) {
            // Not drawn as "on", which would shade the accent too; a press
            // still sinks it.
            option.state &= ~QStyle::State_On;
            option.palette.setBrush(QPalette::Button, option.palette.brush(QPalette::Highlight));
            option.palette.setBrush(QPalette::ButtonText, option.palette.brush(QPalette::HighlightedText));
        }
        QStylePainter painter(this);
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

} // namespace

namespace {

// Around the title and between the title and its arrow.
constexpr int kTitlePadding = 3;
constexpr int kArrowGap = 4;
constexpr int kArrowFadeMs = 150;
const QString kResetArrow = QStringLiteral("\u21BA");

} // namespace

HTTPFilterResetButton::HTTPFilterResetButton(const QString& title, QWidget* parent) : QToolButton(parent)
{
    setText(title);
    QFont font = this->font();
    font.setWeight(QFont::Medium);
    setFont(font);
    arrowFade_.setDuration(kArrowFadeMs);
    connect(&arrowFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        arrowOpacity_ = value.toReal();
        update();
    });
}

QFont HTTPFilterResetButton::arrowFont() const
{
    QFont font = this->font();
    font.setPointSizeF(9);
    font.setWeight(QFont::Bold);
    return font;
}

QSize HTTPFilterResetButton::sizeHint() const
{
    const int width = kTitlePadding + fontMetrics().horizontalAdvance(text()) + kArrowGap
                      + QFontMetrics(arrowFont()).horizontalAdvance(kResetArrow) + kTitlePadding;
    return {width, fontMetrics().height() + 4};
}

void HTTPFilterResetButton::fadeArrow(qreal to, QEasingCurve::Type curve)
{
    arrowFade_.stop();
    arrowFade_.setStartValue(arrowOpacity_);
    arrowFade_.setEndValue(to);
    arrowFade_.setEasingCurve(curve);
    arrowFade_.start();
}

void HTTPFilterResetButton::enterEvent(QEnterEvent* event)
{
    QToolButton::enterEvent(event);
    fadeArrow(1, QEasingCurve::InQuad);
}

void HTTPFilterResetButton::leaveEvent(QEvent* event)
{
    QToolButton::leaveEvent(event);
    fadeArrow(0, QEasingCurve::OutQuad);
}

void HTTPFilterResetButton::paintEvent(QPaintEvent*)
{
    // A borderless title: no panel under the pointer, only the arrow.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
    }
    QColor label = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    if (isDown())
        label.setAlphaF(label.alphaF() * 0.6f);
    painter.setPen(label);
    const int words = fontMetrics().horizontalAdvance(text());
    painter.drawText(QRect(kTitlePadding, 0, words, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (arrowOpacity_ <= 0)
        return;
    painter.setOpacity(arrowOpacity_);
    painter.setFont(arrowFont());
    const int arrowLeft = kTitlePadding + words + kArrowGap;
    painter.drawText(QRect(arrowLeft, 0, width() - arrowLeft, height()), Qt::AlignLeft | Qt::AlignVCenter, kResetArrow);
}

HTTPFilterSectionView::HTTPFilterSectionView(const QString& title, bool showsNegation, QWidget* parent)
    : QWidget(parent), titleButton_(new HTTPFilterResetButton(title, this)), grid_(new QGridLayout)
{
    const QFont font = titleButton_->font();
    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 0, 10, 0);
    header->addWidget(titleButton_);
    header->addStretch();
    if (showsNegation) {
        negationButton_ = new QToolButton(this);
        negationButton_->setText(QStringLiteral("Hide"));
        negationButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        negationButton_->setIconSize(QSize(12, 12));
        negationButton_->setAutoRaise(true);
        negationButton_->setFocusPolicy(Qt::NoFocus);
        negationButton_->setToolTip(QStringLiteral("Hide requests with selected response contents"));
        // The size of the section's title (the platform's small size).
        negationButton_->setFont(font);
        // The label at 80% of the text colour; half of that while disabled.
        QPalette palette = negationButton_->palette();
        QColor label = palette.color(QPalette::Active, QPalette::ButtonText);
        label.setAlphaF(0.8f);
        palette.setColor(QPalette::Active, QPalette::ButtonText, label);
        palette.setColor(QPalette::Inactive, QPalette::ButtonText, label);
        label.setAlphaF(0.4f);
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, label);
        negationButton_->setPalette(palette);
        showNegation(false);
        header->addWidget(negationButton_);
    }
    auto* panel = new QFrame(this);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setLayout(grid_);
    grid_->setContentsMargins(12, 12, 12, 12);
    grid_->setHorizontalSpacing(8);
    grid_->setVerticalSpacing(8);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(header);
    layout->addWidget(panel);
}

void HTTPFilterSectionView::showNegation(bool negated)
{
    if (!negationButton_)
        return;
    negationSymbolColor_ = negated ? filterIconColor(FilterIconColor::red, palette())
                                   : palette().color(QPalette::PlaceholderText);
    QColor symbol = negationSymbolColor_;
    if (!negationButton_->isEnabled())
        symbol.setAlphaF(symbol.alphaF() * 0.5f);
    negationButton_->setIcon(negationSymbol(symbol));
    negationButton_->setProperty("negated", negated);
}

void HTTPFilterSectionView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::PaletteChange)
        showNegation(negationButton_ && negationButton_->property("negated").toBool());
    QWidget::changeEvent(event);
}

void HTTPFilterSectionView::addCheckBox(const QString& title, int rawValue)
{
    auto* box = new QCheckBox(title, this);
    box->setProperty("tag", rawValue);
    const int index = static_cast<int>(checkBoxes_.size());
    grid_->addWidget(box, index / 5, index % 5, Qt::AlignLeading);
    checkBoxes_.push_back(box);
}

void HTTPFilterSectionView::finishGrid()
{
    // Five columns whatever the last row holds.
    for (int column = 0; column < 5; ++column)
        grid_->setColumnStretch(column, 1);
}

template <class T>
HTTPFilterSection<T>::HTTPFilterSection(const QString& title, QuickFilterOptions<T>& filter, bool showsNegation,
                                        Scheduler& scheduler, QWidget* parent)
    : HTTPFilterSectionView(title, showsNegation, parent), filter_(filter)
{
    for (T option : allQuickFilterOptions<T>())
        addCheckBox(QuickFilterOptionTraits<T>::title(option), static_cast<int>(option));
    finishGrid();
    for (auto* box : checkBoxes_) {
        connect(box, &QCheckBox::clicked, this, [this, box](bool checked) {
            const auto option = quickFilterOption<T>(box->property("tag").toInt());
            if (!option)
                return;
            if (checked)
                filter_.insert(*option);
            else
                filter_.remove(*option);
        });
    }
    connect(titleButton_, &QToolButton::clicked, this, [this] { filter_.setSelections({}); });
    if (negationButton_) {
        connect(negationButton_, &QToolButton::clicked, this, [this] { filter_.setNegated(!filter_.isNegated()); });
        negationSubscription_ = filter_.negatedPublisher().sink([this](const bool& negated) { showNegation(negated); });
        clearStaleNegation();
    }
    refresh();
    // The boxes are read back from the model a pass after each change, so
    // that whatever the model made of it (a lone Nonempty) shows.
    QPointer<HTTPFilterSectionView> self(this);
    auto skipped = std::make_shared<bool>(false);
    selectionSubscription_ = filter_.selectionsPublisher().receiveOn(scheduler).sink(
        [self, this, skipped](const typename QuickFilterOptions<T>::Selection&) {
            if (!*skipped) {
                *skipped = true;
                return;
            }
            if (!self)
                return;
            refresh();
            clearStaleNegation();
        });
}

template <class T>
void HTTPFilterSection<T>::refresh()
{
    for (auto* box : checkBoxes_) {
        const auto option = quickFilterOption<T>(box->property("tag").toInt());
        box->setChecked(option && filter_.selections().contains(*option));
    }
    if (negationButton_) {
        negationButton_->setEnabled(!filter_.selections().empty());
        showNegation(filter_.isNegated());
    }
}

template <class T>
void HTTPFilterSection<T>::clearStaleNegation()
{
    if (negationButton_ && filter_.selections().empty() && filter_.isNegated())
        filter_.setNegated(false);
}

HTTPFilterViewController::HTTPFilterViewController(std::shared_ptr<QuickFilters> quickFilters, Scheduler& scheduler,
                                                   QWidget* parent)
    : QWidget(parent)
    , quickFilters_(std::move(quickFilters))
    , clientClosed_(new QCheckBox(QStringLiteral("Hide Client-Closed Requests")))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto& f = *quickFilters_;
    sections_.push_back(new HTTPFilterSection<QuickFilterRequestContent>(QStringLiteral("Request Contents"),
                                                                         f.requestContents(), false, scheduler));
    sections_.push_back(new HTTPFilterSection<QuickFilterResponseContent>(QStringLiteral("Response Contents"),
                                                                          f.responseContents(), true, scheduler));
    sections_.push_back(
        new HTTPFilterSection<QuickFilterMethod>(QStringLiteral("Methods"), f.methods(), true, scheduler));
    sections_.push_back(
        new HTTPFilterSection<QuickFilterStatusRange>(QStringLiteral("Statuses"), f.statuses(), true, scheduler));
    for (auto* section : sections_)
        layout->addWidget(section);
    clientClosed_->setToolTip(QStringLiteral("Hide requests that ended before receiving a server response"));
    clientClosed_->setChecked(f.requestExclusions().contains(QuickFilterRequestExclusion::clientClosed));
    auto* exclusions = new QHBoxLayout;
    exclusions->setContentsMargins(12, 4, 0, 4);
    exclusions->addWidget(clientClosed_);
    layout->addLayout(exclusions);
    connect(clientClosed_, &QCheckBox::clicked, this, [this](bool checked) {
        auto exclusions = quickFilters_->requestExclusions();
        if (checked)
            exclusions.insert(QuickFilterRequestExclusion::clientClosed);
        else
            exclusions.erase(QuickFilterRequestExclusion::clientClosed);
        quickFilters_->setRequestExclusions(exclusions);
    });
}

QuickFilterController::QuickFilterController(std::shared_ptr<QuickFilters> quickFilters, Scheduler& scheduler,
                                             QWidget* parent)
    : QFrame(parent, Qt::Popup)
    , quickFilters_(std::move(quickFilters))
    , switch_(new QCheckBox(this))
    , categories_(new QButtonGroup(this))
    , pages_(new CategoryPages(this))
    , httpPage_(new HTTPFilterViewController(quickFilters_, scheduler))
{
    setFrameShape(QFrame::StyledPanel);
    setWindowTitle(QStringLiteral("Quick Filters"));
    // The window's keys act while it is open; a detached one, a tool
    // window, has them through its parent.
    ApplicationShortcuts::passKeysToWindow(*this);
    // A press outside closes the popover and ends there: handed on to the
    // quick-filter button (X11 replays it), it would open it again at once.
    setAttribute(Qt::WA_NoMouseReplay);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);

    // The title centred across the whole header, the switch at its end.
    auto* header = new QGridLayout;
    header->setContentsMargins(0, 0, 0, 0);
    title_ = new QLabel(QStringLiteral("Quick Filters"));
    QFont font = title_->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    header->addWidget(title_, 0, 0, Qt::AlignCenter);
    // Beside a title centred across the header a bare box says nothing:
    // it reads "On", and its name says what it turns on.
    switch_->setText(QStringLiteral("On"));
    switch_->setAccessibleName(QStringLiteral("Quick Filters On"));
    switch_->setToolTip(QStringLiteral("Turn the quick filters on or off"));
    header->addWidget(switch_, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    layout->addLayout(header);
    connect(switch_, &QCheckBox::clicked, this, [this](bool on) { quickFilters_->setOn(on); });
    // The model publishes isOn through its changes; the switch follows them.
    isOnSubscription_ = quickFilters_->changes().sink(
        [this](const std::monostate&) { switch_->setChecked(quickFilters_->isOn()); });
    switch_->setChecked(quickFilters_->isOn());

    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    const QStringList labels {QStringLiteral("HTTP"), QStringLiteral(" WebSocket "), QStringLiteral("gRPC")};
    for (int tag = 0; tag < labels.size(); ++tag) {
        auto* button = new CategorySegment(labels[tag]);
        button->setCheckable(true);
        categories_->addButton(button, tag);
        segments->addWidget(button, 1);
    }
    categories_->setExclusive(true);
    layout->addLayout(segments);
    connect(categories_, &QButtonGroup::idClicked, this, [this](int tag) { switchCategory(tag); });

    pages_->addWidget(httpPage_);
    const int width = httpPage_->sizeHint().width();
    const std::optional<Image> webSocketLogo = namedImage(QStringLiteral("WebSocketLogo"), QStringLiteral("WebSocket"));
    auto* webSocket = categoryPage(webSocketLogo, {QStringLiteral("Show WebSocket requests only")});
    // Drawn in the named colour of the appearance shown.
    if (auto* logo = webSocket->findChild<QLabel*>(); logo && webSocketLogo) {
        followPalette(*logo, [logo, icon = webSocketLogo->icon] {
            logo->setPixmap(tinted(icon, requiredNamedViewColor(QStringLiteral("WebSocketLogo"), logo->palette()))
                                .pixmap(QSize(44, 44)));
        });
    }
    auto* grpc = categoryPage(
        namedImage(QStringLiteral("gRPCLogo"), QStringLiteral("gRPC")),
        {QStringLiteral("Show gRPC requests only"), QStringLiteral("More support is coming soon")});
    webSocket->setFixedWidth(width);
    grpc->setFixedWidth(width);
    pages_->addWidget(webSocket);
    pages_->addWidget(grpc);
    layout->addWidget(pages_);

    const int current = static_cast<int>(quickFilters_->activeCategory());
    categories_->button(current)->setChecked(true);
    pages_->setCurrentIndex(current);
}

QAbstractButton* QuickFilterController::categoryButton(QuickFilterCategory category) const
{
    return categories_->button(static_cast<int>(category));
}

QuickFilterCategory QuickFilterController::shownCategory() const
{
    return static_cast<QuickFilterCategory>(pages_->currentIndex());
}

void QuickFilterController::switchCategory(int tag)
{
    if (tag < 0 || tag > 2)
        return;
    quickFilters_->setActiveCategory(static_cast<QuickFilterCategory>(tag));
    pages_->setCurrentIndex(tag);
    if (!detached_ || !isVisible()) {
        adjustSize();
        return;
    }
    // A window of its own keeps its top edge and its horizontal centre.
    const QSize change = sizeHint() - size();
    QRect frame = geometry();
    frame.setRect(frame.x() - change.width() / 2, frame.y(), frame.width() + change.width(),
                  frame.height() + change.height());
    setGeometry(frame);
}

void QuickFilterController::mousePressEvent(QMouseEvent* event)
{
    // A popup's own handling: a press outside closes it.
    QFrame::mousePressEvent(event);
    drag_.reset();
    if (!detached_ && isVisible() && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        drag_ = Drag {event->globalPosition().toPoint(), pos()};
}

void QuickFilterController::mouseMoveEvent(QMouseEvent* event)
{
    if (!drag_ || !(event->buttons() & Qt::LeftButton)) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const QPoint moved = event->globalPosition().toPoint() - drag_->pressedAt;
    if (!drag_->moving && moved.manhattanLength() < QApplication::startDragDistance())
        return;
    // The popover follows the pointer; let go, it stays there.
    drag_->moving = true;
    move(drag_->startPosition + moved);
}

void QuickFilterController::mouseReleaseEvent(QMouseEvent* event)
{
    const bool dragged = drag_ && drag_->moving;
    drag_.reset();
    QFrame::mouseReleaseEvent(event);
    if (dragged)
        // After this event: turning into a window makes a new native window.
        QMetaObject::invokeMethod(
            this, [this] { detach(); }, Qt::QueuedConnection);
}

void QuickFilterController::detach()
{
    if (detached_ || !isVisible())
        return;
    const QRect at = geometry();
    detached_ = true;
    // A tool window over the session window (its parent), with a title bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setGeometry(at);
    keepAboveItsWindow(*this);
    show();
}

void QuickFilterController::popUp(QWidget* anchor)
{
    if (detached_) {
        detached_ = false;
        setWindowFlags(Qt::Popup);
    }
    adjustSize();
    if (anchor)
        move(anchor->mapToGlobal(QPoint(0, anchor->height())));
    keepAboveItsWindow(*this);
    show();
    // Kept on the anchor's screen (its size is final once shown): a bar
    // near the screen's right or bottom edge would push it partly off.
    if (const QScreen* screen = anchor ? anchor->screen() : nullptr) {
        const QRect room = screen->availableGeometry();
        const QRect frame = frameGeometry();
        QPoint at = pos();
        at.rx() += std::max(room.left() - frame.left(), std::min(0, room.right() - frame.right()));
        at.ry() += std::max(room.top() - frame.top(), std::min(0, room.bottom() - frame.bottom()));
        move(at);
    }
}

} // namespace vardun

#include "moc_QuickFilterPopover.cpp"
