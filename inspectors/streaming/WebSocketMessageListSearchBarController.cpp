#include "inspectors/streaming/WebSocketMessageListSearchBarController.h"

#include "foundation/widgets/Appearance.h"
#include "foundation/widgets/Images.h"
#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/Views.h"
#include "inspectors/InspectorKeys.h"
#include "inspectors/streaming/StreamFilterBar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStyle>

namespace vardun {

namespace {

// The search menu's items: tag, title, the parameter and its setting.
struct SearchMenuItem {
    int tag;
    const char* title;
    const char* slot;
};
constexpr SearchMenuItem kSearchMenuItems[] = {
    {1, "Match Case", "toggleMatchCase"},
    {2, "Match Whole Word", "toggleMatchWord"},
    {3, "Use Regular Expression", "toggleRegularExpression"},
    {4, "Hide Ping/Pong Frames", "togglePingPongFrame"},
};

QAction* itemWithTag(const QMenu& menu, int tag)
{
    for (QAction* item : menu.actions()) {
        if (item->property(kMenuItemTagProperty).toInt() == tag)
            return item;
    }
    return nullptr;
}

} // namespace

// ---- The filter field ------------------------------------------------------------

WebSocketSearchField::WebSocketSearchField(QWidget* parent)
    : ActionBarSearchField(parent), searchMenuTemplate_(new QMenu(this))
{
    setPlaceholderText(QStringLiteral("Filter"));
    for (const SearchMenuItem& entry : kSearchMenuItems) {
        QAction* item = searchMenuTemplate_->addAction(QString::fromLatin1(entry.title));
        item->setCheckable(true);
        item->setProperty(kMenuItemTagProperty, entry.tag);
        item->setProperty(kMenuItemActionProperty, QString::fromLatin1(entry.slot) + QLatin1Char(':'));
    }
    searchButtonCell()->setSearchMenu(searchMenuTemplate_);
}

void WebSocketSearchField::setFilterParameters(std::shared_ptr<WebSocketFilterParameters> parameters)
{
    filterParametersSubscription_.cancel();
    filterParameters_ = std::move(parameters);
    if (!filterParameters_)
        return;
    const std::weak_ptr<WebSocketFilterParameters> weakParameters = filterParameters_;
    QPointer<WebSocketSearchField> self(this);
    // The first element (the ping and pong state) comes at once, so the
    // magnifier shows the stored switch from the start.
    filterParametersSubscription_ = filterParameters_->updatesPublisher().sink([self, weakParameters](auto) {
        const auto parameters = weakParameters.lock();
        if (!self || !parameters)
            return;
        self->searchButtonCell()->setState(!parameters->text.get().isEmpty() || parameters->hidePingPongFrame.get());
    });
}

// ---- The direction pop-up --------------------------------------------------------

WebSocketKindButton::WebSocketKindButton(QWidget* parent) : QComboBox(parent)
{
    addItems({QStringLiteral("All"), QStringLiteral("Sent"), QStringLiteral("Received")});
    setCurrentIndex(0);
    setFocusPolicy(Qt::NoFocus);
    applyOpacity();
}

void WebSocketKindButton::changeEvent(QEvent* event)
{
    QComboBox::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange
        || event->type() == QEvent::StyleChange)
        applyOpacity();
}

void WebSocketKindButton::applyOpacity()
{
    // No opacity of its own for a widget: its text is drawn at 85 %. The
    // colours come from the theme each time: the ones set here before would
    // not follow an appearance switch.
    const QPalette base = QApplication::palette(this);
    const double opacity = appearanceOf(base) == Appearance::light ? 0.85 : 1.0;
    QPalette shaded = palette();
    for (auto role : {QPalette::ButtonText, QPalette::Text}) {
        QColor color = base.color(QPalette::Active, role);
        color.setAlphaF(static_cast<float>(opacity));
        shaded.setColor(QPalette::Active, role, color);
        shaded.setColor(QPalette::Inactive, role, color);
    }
    if (shaded != palette())
        setPalette(shaded);
}

// ---- The bar ----------------------------------------------------------------------

WebSocketMessageListSearchBarController::WebSocketMessageListSearchBarController(QWidget* parent)
    : QWidget(parent)
    , searchBarContainer_(new QWidget(this))
    , kindButton_(new WebSocketKindButton(searchBarContainer_))
    , searchField_(new WebSocketSearchField(searchBarContainer_))
    , clearButton_(new QToolButton(searchBarContainer_))
{
    setFixedHeight(barHeight);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(searchBarContainer_);
    auto* row = new QHBoxLayout(searchBarContainer_);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(0);
    kindButton_->setFixedHeight(20);
    row->addWidget(kindButton_, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    searchField_->setMinimumWidth(150);
    row->addWidget(searchField_, 1, Qt::AlignVCenter);
    row->addSpacing(5);
    styleStreamTrashButton(*clearButton_);
    row->addWidget(clearButton_, 0, Qt::AlignVCenter);

    connect(kindButton_, &QComboBox::activated, this, [this] { kindButtonClicked(kindButton_); });
    connect(searchField_, &QLineEdit::textChanged, this, [this] { searchFieldTextChanged(searchField_); });
    for (const SearchMenuItem& entry : kSearchMenuItems) {
        QAction* item = itemWithTag(*searchField_->searchMenuTemplate(), entry.tag);
        connect(item, &QAction::triggered, this, [this, item, slot = entry.slot] {
            // The checkable item has flipped itself; the toggle flips it as
            // a plain menu item would be.
            item->setChecked(!item->isChecked());
            QMetaObject::invokeMethod(this, slot, Qt::DirectConnection, Q_ARG(QObject*, item));
        });
    }
}

void WebSocketMessageListSearchBarController::setFilterParameters(std::shared_ptr<WebSocketFilterParameters> parameters)
{
    filterParameters_ = std::move(parameters);
    searchField_->setFilterParameters(filterParameters_);
    if (!filterParameters_)
        return;
    const bool states[] = {filterParameters_->matchCase.get(), filterParameters_->matchWord.get(),
                           filterParameters_->useRegularExpression.get(), filterParameters_->hidePingPongFrame.get()};
    for (int tag = 1; tag <= 4; ++tag) {
        if (QAction* item = itemWithTag(*searchField_->searchMenuTemplate(), tag))
            item->setChecked(states[tag - 1]);
    }
}

void WebSocketMessageListSearchBarController::kindButtonClicked(QObject* sender)
{
    auto* popUp = qobject_cast<QComboBox*>(sender);
    if (!popUp || !filterParameters_)
        return;
    switch (popUp->currentIndex()) {
    case 0:
        filterParameters_->direction = std::nullopt;
        break;
    case 1:
        filterParameters_->direction = WebSocketMessageDirection::outbound;
        break;
    case 2:
        filterParameters_->direction = WebSocketMessageDirection::inbound;
        break;
    default:
        break;
    }
}

void WebSocketMessageListSearchBarController::searchFieldTextChanged(QObject*)
{
    if (filterParameters_)
        filterParameters_->text = searchField_->text();
}

void WebSocketMessageListSearchBarController::toggleMatchCase(QObject* sender)
{
    const auto on = flipStreamMenuItem(sender);
    if (!on || !filterParameters_)
        return;
    filterParameters_->matchCase = *on;
    InspectorKeys::webSocketFilterMatchCase().set(*on);
}

void WebSocketMessageListSearchBarController::toggleMatchWord(QObject* sender)
{
    const auto on = flipStreamMenuItem(sender);
    if (!on || !filterParameters_)
        return;
    filterParameters_->matchWord = *on;
    InspectorKeys::webSocketFilterMatchWord().set(*on);
}

void WebSocketMessageListSearchBarController::toggleRegularExpression(QObject* sender)
{
    const auto on = flipStreamMenuItem(sender);
    if (!on || !filterParameters_)
        return;
    filterParameters_->useRegularExpression = *on;
    InspectorKeys::webSocketFilterUseRegex().set(*on);
}

void WebSocketMessageListSearchBarController::togglePingPongFrame(QObject* sender)
{
    const auto on = flipStreamMenuItem(sender);
    if (!on || !filterParameters_)
        return;
    filterParameters_->hidePingPongFrame = *on;
    InspectorKeys::webSocketHidePingPongFrame().set(*on);
}

void WebSocketMessageListSearchBarController::paintEvent(QPaintEvent*)
{
    // The bar lies over the table's end: opaque, with a hairline on top.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    QColor line = palette().color(QPalette::WindowText);
    line.setAlphaF(0.12f);
    painter.fillRect(QRect(0, 0, width(), 1), line);
}

} // namespace vardun

#include "moc_WebSocketMessageListSearchBarController.cpp"
