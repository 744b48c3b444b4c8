#include "session_search/SessionSearchStateViews.h"

#include "foundation/widgets/Appearance.h"
#include "session_search/SessionSearchSymbols.h"
#include "session_search/SessionSearchTexts.h"
#include "session_search/model/SessionSearchManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vardun {

namespace {

QColor secondaryColor(const QWidget& widget)
{
    return widget.palette().color(QPalette::PlaceholderText);
}

// Follows the manager's state on the main loop, leaving out the state
// current when it subscribes (the view starts idle).
template <class F>
AnyCancellable followState(SessionSearchManager& manager, QObject* owner, F show)
{
    auto first = std::make_shared<bool>(true);
    return manager.stateSubject()
        .publisher()
        .receiveOn(CustomScheduler::main())
        .sink([first, owner = QPointer<QObject>(owner), show](const SessionSearchState& state) {
            if (std::exchange(*first, false) || !owner)
                return;
            show(state);
        });
}

// The lines above and below a strip of the title area.
void drawDividers(QPainter& painter, const QWidget& strip)
{
    QColor line = strip.palette().color(QPalette::Text);
    line.setAlphaF(0.12f);
    painter.fillRect(QRect(0, 0, strip.width(), 1), line);
    painter.fillRect(QRect(0, strip.height() - 1, strip.width(), 1), line);
}

} // namespace

SessionSearchStateViewController::SessionSearchStateViewController(SessionSearchManager& manager, QWidget* parent)
    : QWidget(parent), symbol_(new QLabel(this)), progress_(new QProgressBar(this)), text_(new QLabel(this))
{
    setObjectName(QStringLiteral("sessionSearchStatePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(0, 0, 0, 40);
    layout->addStretch(1);
    layout->addWidget(symbol_, 0, Qt::AlignHCenter);
    layout->addWidget(progress_, 0, Qt::AlignHCenter);
    layout->addWidget(text_);
    layout->addStretch(1);
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setFixedWidth(200);
    text_->setAlignment(Qt::AlignCenter);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    showState(SessionSearchState::idle());
    stateSubscription_ = followState(manager, this, [this](const SessionSearchState& state) { showState(state); });
    // The magnifier takes the text colour of the appearance shown.
    followPalette(*this, [this, &manager] { showState(manager.state()); });
}

void SessionSearchStateViewController::showState(const SessionSearchState& state)
{
    const auto page = sessionSearchStatePage(state);
    using Symbol = SessionSearchStatePage::Symbol;
    const bool dark = appearanceOf(palette()) == Appearance::dark;
    if (page.symbol == Symbol::magnifier) {
        QColor tertiary = palette().color(QPalette::Text);
        tertiary.setAlphaF(dark ? 0.3f : 0.26f);
        symbol_->setPixmap(sessionSearchSymbol(SessionSearchSymbol::magnifier, 34, tertiary, devicePixelRatioF()));
    } else if (page.symbol == Symbol::warning) {
        symbol_->setPixmap(
            sessionSearchSymbol(SessionSearchSymbol::warning, 34, QColor(0xFF, 0x95, 0x00), devicePixelRatioF()));
    }
    symbol_->setVisible(page.symbol != Symbol::none);
    progress_->setVisible(page.progress.has_value());
    if (page.progress)
        progress_->setValue(static_cast<int>(*page.progress * 1000));
    QFont font = text_->font();
    font.setWeight(state.kind == SessionSearchState::Kind::failed || state.isSearching() ? QFont::Normal
                                                                                         : QFont::Medium);
    text_->setFont(font);
    QPalette textPalette = text_->palette();
    textPalette.setColor(QPalette::WindowText, secondaryColor(*this));
    text_->setPalette(textPalette);
    text_->setText(page.text);
    text_->setVisible(!page.text.isEmpty());
}

SessionSearchResultCountAccessoryController::SessionSearchResultCountAccessoryController(SessionSearchManager& manager,
                                                                                         QWidget* parent)
    : QWidget(parent)
    , content_(new QWidget(this))
    , check_(new QLabel(content_))
    , count_(new QLabel(content_))
    , clear_(new QPushButton(QStringLiteral("Clear"), content_))
{
    setObjectName(QStringLiteral("sessionSearchCountBar"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 1, 0, 1);
    outer->addWidget(content_);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(4);
    row->addWidget(check_);
    row->addWidget(count_);
    row->addStretch(1);
    row->addWidget(clear_);
    count_->setTextFormat(Qt::PlainText);
    clear_->setFlat(true);
    clear_->setCursor(Qt::PointingHandCursor);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() - 1);
    count_->setFont(small);
    clear_->setFont(small);
    check_->setPixmap(
        sessionSearchSymbol(SessionSearchSymbol::checkmark, 13, QColor(0x34, 0xC7, 0x59), devicePixelRatioF()));
    setFixedHeight(sizeHint().height());
    connect(clear_, &QPushButton::clicked, this, [&manager] { manager.clear(); });
    showState(SessionSearchState::idle());
    stateSubscription_ = followState(manager, this, [this](const SessionSearchState& state) { showState(state); });
}

void SessionSearchResultCountAccessoryController::showState(const SessionSearchState& state)
{
    contentShown_ = sessionSearchCountBarShown(state);
    count_->setText(sessionSearchCountText(state));
    // Hidden but kept in the layout: the bar's height never changes.
    for (QWidget* child :
         {static_cast<QWidget*>(check_), static_cast<QWidget*>(count_), static_cast<QWidget*>(clear_)}) {
        QSizePolicy policy = child->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        child->setSizePolicy(policy);
        child->setVisible(contentShown_);
    }
    update();
}

void SessionSearchResultCountAccessoryController::paintEvent(QPaintEvent*)
{
    if (!contentShown_)
        return;
    QPainter painter(this);
    drawDividers(painter, *this);
}

SessionSearchNoticeBar::SessionSearchNoticeBar(QWidget* parent)
    : QWidget(parent), symbol_(new QLabel(this)), text_(new QLabel(this))
{
    setObjectName(QStringLiteral("sessionSearchNoticeBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 5, 12, 5);
    row->setSpacing(4);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    row->addWidget(text_, 1);
    symbol_->setPixmap(
        sessionSearchSymbol(SessionSearchSymbol::warning, 13, QColor(0xFF, 0x95, 0x00), devicePixelRatioF()));
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() - 1);
    text_->setFont(small);
    QPalette textPalette = text_->palette();
    textPalette.setColor(QPalette::WindowText, secondaryColor(*this));
    text_->setPalette(textPalette);
    hide();
}

void SessionSearchNoticeBar::setNotice(const QString& notice)
{
    text_->setText(notice);
    setVisible(!notice.isEmpty());
}

void SessionSearchNoticeBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawDividers(painter, *this);
}

} // namespace vardun

#include "moc_SessionSearchStateViews.cpp"
