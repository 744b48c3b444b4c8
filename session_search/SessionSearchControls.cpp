#include "session_search/SessionSearchControls.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Colors.h"
#include "foundation/widgets/RoundedRectPath.h"
#include "foundation/widgets/Windows.h"
#include "session_search/SessionSearchSymbols.h"
#include "ui_common/MainWindowState.h"
#include "ui_common/NamedViewColors.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShowEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace vardun {

namespace {

struct OptionItem {
    SessionSearchParameters::Option option;
    const char* title;
};
constexpr std::array<OptionItem, 3> kMatchOptionItems {{
    {SessionSearchParameters::matchCase, "Match Case"},
    {SessionSearchParameters::matchWord, "Match Word"},
    {SessionSearchParameters::useRegularExpression, "Regular Expression"},
}};

QFont smallMediumFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() - 1);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

SessionSearchField::SessionSearchField(SessionSearchParameters& parameters, const QString& placeholder, QWidget* parent)
    : QLineEdit(parent), parameters_(parameters)
{
    setObjectName(QStringLiteral("sessionSearchField"));
    setPlaceholderText(placeholder);
    setClearButtonEnabled(true);
    setMinimumWidth(200);
    setMinimumHeight(28);
    recents_.setAutosaveName(QString::fromLatin1(recentsAutosaveName));
    magnifier_ = addAction(
        QIcon(sessionSearchSymbol(SessionSearchSymbol::magnifier, 14, palette().color(QPalette::PlaceholderText), 2)),
        QLineEdit::LeadingPosition);
    cutPaste_ = new CutPasteWatch(*this, maximumTextLength);
    connect(cutPaste_, &CutPasteWatch::holdsCutTextChanged, this, &SessionSearchField::holdsCutTextChanged);
    magnifier_->setToolTip(QStringLiteral("Search options and recent searches"));
    connect(magnifier_, &QAction::triggered, this, [this] {
        QMenu* menu = makeSearchMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

QMenu* SessionSearchField::makeSearchMenu()
{
    auto* menu = new QMenu(this);
    for (const auto& entry : kMatchOptionItems) {
        QAction* item = menu->addAction(QString::fromLatin1(entry.title));
        item->setCheckable(true);
        item->setChecked(parameters_.value(entry.option));
        const auto option = entry.option;
        connect(item, &QAction::triggered, this, [this, option, item] { toggleOption(option, item); });
    }
    menu->addSeparator();
    QMenu* recentsTemplate = makeRecentsMenuTemplate(QStringLiteral("Recent Searches"), menu);
    QMenu* recents = recents_.makeMenu(*recentsTemplate, menu, [this](const QString& text) {
        setText(text);
        selectAll();
    });
    recents->setParent(menu, recents->windowFlags());
    menu->addActions(recents->actions());
    return menu;
}

void SessionSearchField::toggleOption(SessionSearchParameters::Option option, QAction* item)
{
    // The item's check already flipped when it was chosen; the parameters
    // follow what it shows now.
    parameters_.setValue(option, item ? item->isChecked() : !parameters_.value(option));
}

void SessionSearchField::showEvent(QShowEvent* event)
{
    QLineEdit::showEvent(event);
    if (appeared_)
        return;
    appeared_ = true;
    setFocus(Qt::OtherFocusReason);
}

void SessionSearchField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        recents_.add(text());
        emit searchRequested();
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

SessionSearchCapsuleToggle::SessionSearchCapsuleToggle(const QString& title, QWidget* parent) : QAbstractButton(parent)
{
    setText(title);
    setCheckable(true);
    setFont(smallMediumFont(font()));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The window's main state changes the colours, though not the palette
    // (its active and inactive groups may be the same, when Qt repaints
    // nothing).
    new MainWindowStateObserver(*this, [this] { update(); });
}

QSize SessionSearchCapsuleToggle::sizeHint() const
{
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(text()) + 20, metrics.height() + 8);
}

bool SessionSearchCapsuleToggle::hitButton(const QPoint& pos) const
{
    const QRectF bounds(rect());
    return continuousRoundedRectPath(bounds, bounds.height() / 2, bounds.height() / 2).contains(QPointF(pos));
}

SessionSearchCapsuleToggle::Appearance SessionSearchCapsuleToggle::appearance(bool on, bool activeWindow, bool pressed,
                                                                              const QPalette& palette)
{
    // The composer's tab strip draws its segments in the same colours.
    const QColor label = requiredNamedViewColor(QStringLiteral("ComposerTabBarButtonLabel"), palette);
    Appearance appearance;
    if (!on)
        appearance.background = requiredNamedViewColor(pressed ? QStringLiteral("ComposerTabBarButtonHighlightOverlay")
                                                               : QStringLiteral("ComposerTabBarButtonBackground"),
                                                       palette);
    else if (activeWindow)
        appearance.background = desaturatedAccentColor(appearanceOf(palette), pressed, palette);
    else
        appearance.background = requiredNamedViewColor(QStringLiteral("SystemFillColor"), palette);
    appearance.foreground = on && activeWindow ? QColor(Qt::white) : label;
    if (!activeWindow)
        appearance.foreground.setAlphaF(on ? 0.55f : 0.5f);
    return appearance;
}

void SessionSearchCapsuleToggle::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const Appearance look = appearance(isChecked(), looksAsInMainWindow(*this), isDown(), pal);
    const QRectF bounds(rect());
    const QPainterPath capsule = continuousRoundedRectPath(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, look.background);
    if (hasFocus()) {
        painter.setPen(QPen(pal.color(QPalette::Highlight), 1.5));
        painter.drawPath(capsule);
    }
    painter.setPen(look.foreground);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

namespace {

// Scrolls sideways with the plain wheel too, with no scroller shown.
class SidewaysScrollArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        const int step = delta.x() != 0 ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 2);
        event->accept();
    }
};

} // namespace

SessionSearchScopeBar::SessionSearchScopeBar(SessionSearchParameters& parameters, QWidget* parent)
    : QWidget(parent), parameters_(parameters), scroll_(new SidewaysScrollArea(this))
{
    setObjectName(QStringLiteral("sessionSearchScopeBar"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(8);
    row->addStretch(1);
    using P = SessionSearchParameters;
    auto add = [&](P::Option option, const QString& title, QHBoxLayout* into) {
        auto* toggle = new SessionSearchCapsuleToggle(title, content);
        toggle->setChecked(parameters_.value(option));
        connect(toggle, &QAbstractButton::toggled, this, [this, option](bool on) { parameters_.setValue(option, on); });
        toggles_[option] = toggle;
        into->addWidget(toggle);
    };
    add(P::filteredOnly, QStringLiteral("Filtered Only"), row);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    row->addWidget(divider);
    auto* label = new QLabel(QStringLiteral("Search in:"), content);
    label->setFont(smallMediumFont(label->font()));
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, labelPalette.color(QPalette::PlaceholderText));
    label->setPalette(labelPalette);
    row->addWidget(label);
    auto* scopes = new QHBoxLayout;
    scopes->setSpacing(6);
    add(P::inRequestURL, QStringLiteral("URL"), scopes);
    add(P::inRequestHeader, QStringLiteral("Request Header"), scopes);
    add(P::inRequestBody, QStringLiteral("Request Body"), scopes);
    add(P::inResponseHeader, QStringLiteral("Response Header"), scopes);
    add(P::inResponseBody, QStringLiteral("Response Body"), scopes);
    add(P::inWebSocket, QStringLiteral("WebSocket"), scopes);
    row->addLayout(scopes);
    row->addStretch(1);
    scroll_->setWidget(content);
    setFixedHeight(content->sizeHint().height());
    connect(&parameters_, &SessionSearchParameters::changed, this, &SessionSearchScopeBar::follow);
}

SessionSearchCapsuleToggle* SessionSearchScopeBar::toggle(SessionSearchParameters::Option option) const
{
    return toggles_[option];
}

void SessionSearchScopeBar::follow(SessionSearchParameters::Option option)
{
    if (auto* t = toggles_[option].data(); t && t->isChecked() != parameters_.value(option))
        t->setChecked(parameters_.value(option));
}

} // namespace vardun

#include "moc_SessionSearchControls.cpp"
