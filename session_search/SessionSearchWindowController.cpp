#include "session_search/SessionSearchWindowController.h"

#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "session_search/SessionSearchControls.h"
#include "session_search/SessionSearchParameters.h"
#include "session_search/SessionSearchResultView.h"
#include "session_search/SessionSearchStateViews.h"
#include "session_search/SessionSearchSymbols.h"
#include "session_search/SessionSearchTexts.h"
#include "ui_common/MainWindowState.h"
#include "ui_common/TitleBarSeparators.h"

#include <QAction>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace vardun {

namespace {

constexpr int kResultsTab = 0;
constexpr int kStateTab = 1;
constexpr int kShowFindPanelTag = 1;

QToolButton* makeRoundButton(SessionSearchSymbol symbol, const QString& toolTip, const QColor& fill, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setFixedSize(36, 36);
    button->setIconSize(QSize(16, 16));
    button->setIcon(QIcon(sessionSearchSymbol(symbol, 16, Qt::white, 2)));
    button->setToolTip(toolTip);
    button->setAutoRaise(false);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 18px; background: %1; }"
                                         "QToolButton:pressed { background: %2; }")
                              .arg(fill.name(), fill.darker(120).name()));
    return button;
}

} // namespace

SessionSearchWindowController::SessionSearchWindowController(const QString& title,
                                                             SessionSearchWindowDelegate* delegate,
                                                             const MenuBarFactory& makeMenuBar, QWidget* parent)
    : QMainWindow(parent)
    , delegate_(delegate)
    , manager_(std::make_unique<SessionSearchManager>())
    , parameters_(new SessionSearchParameters(this))
{
    setObjectName(QStringLiteral("sessionSearchWindow"));
    setWindowTitle(title);
    resize(760, 560);
    setMinimumSize(520, 320);
    installApplicationMenuBar(*this, makeMenuBar);

    field_ = new SessionSearchField(*parameters_, title, this);
    fieldOpacity_ = new QGraphicsOpacityEffect(field_);
    fieldOpacity_->setOpacity(1);
    field_->setGraphicsEffect(fieldOpacity_);
    new MainWindowStateObserver(*field_, [field = field_, opacity = fieldOpacity_] {
        opacity->setOpacity(looksAsInMainWindow(*field) ? 1.0 : 0.5);
    });
    connect(field_, &SessionSearchField::searchRequested, this, [this] { runSearch(); });

    toolbar_ = new QToolBar(QStringLiteral("Search"), this);
    toolbar_->setObjectName(QStringLiteral("sessionSearchToolbar"));
    toolbar_->setMovable(false);
    toolbar_->setFloatable(false);
    toolbar_->setContextMenuPolicy(Qt::PreventContextMenu); // it cannot be hidden
    toolbar_->toggleViewAction()->setEnabled(false);
    toolbar_->setIconSize(QSize(16, 16));
    auto* leading = new QWidget(toolbar_);
    leading->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(leading);
    fieldItem_ = toolbar_->addWidget(field_);
    fieldItem_->setObjectName(QString::fromLatin1(searchFieldItem));
    fieldItem_->setText(QStringLiteral("Search"));
    auto* trailing = new QWidget(toolbar_);
    trailing->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar_->addWidget(trailing);
    auto* searchButton = makeRoundButton(SessionSearchSymbol::magnifier, QStringLiteral("Search"),
                                         palette().color(QPalette::Highlight), toolbar_);
    connect(searchButton, &QToolButton::clicked, this, [this] { searchButtonClicked(); });
    searchItem_ = toolbar_->addWidget(searchButton);
    searchItem_->setObjectName(QString::fromLatin1(searchButtonItem));
    searchItem_->setText(QStringLiteral("Search"));
    auto* cancelButton = makeRoundButton(SessionSearchSymbol::stop, QStringLiteral("Cancel search"),
                                         QColor(0xFF, 0x3B, 0x30), toolbar_);
    connect(cancelButton, &QToolButton::clicked, this, [this] { cancelButtonClicked(); });
    cancelItem_ = toolbar_->addWidget(cancelButton);
    cancelItem_->setObjectName(QString::fromLatin1(cancelButtonItem));
    cancelItem_->setText(QStringLiteral("Cancel"));
    cancelItem_->setVisible(false);
    addToolBar(Qt::TopToolBarArea, toolbar_);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    scopeBar_ = new SessionSearchScopeBar(*parameters_, central);
    countBar_ = new SessionSearchResultCountAccessoryController(*manager_, central);
    noticeBar_ = new SessionSearchNoticeBar(central);
    connect(field_, &SessionSearchField::holdsCutTextChanged, noticeBar_, [this](bool cut) {
        noticeBar_->setNotice(cut ? sessionSearchCutPasteNotice(SessionSearchField::maximumTextLength) : QString());
    });
    results_ = new SessionSearchResultViewController(central);
    statePage_ = new SessionSearchStateViewController(*manager_, central);
    tabs_ = new QStackedWidget(central);
    tabs_->addWidget(results_);
    tabs_->addWidget(statePage_);
    tabs_->setCurrentIndex(kStateTab);
    column->addWidget(scopeBar_);
    column->addWidget(countBar_);
    column->addWidget(noticeBar_);
    column->addWidget(tabs_, 1);
    setCentralWidget(central);
    (new TitlebarGlassOverlay(*this))->setFadeOffset(25);

    results_->setActivationHandler([this](const SessionSearchSelection& selection,
                                          SessionSearchActivationDestination destination, QObject* sender) {
        if (delegate_)
            delegate_->revealSessionSearchFlow(selection, destination, sender);
    });
    results_->bindResults(*manager_);

    auto first = std::make_shared<bool>(true);
    stateSubscription_ = manager_->stateSubject()
                             .publisher()
                             .receiveOn(CustomScheduler::main())
                             .sink([this, first](const SessionSearchState& state) {
                                 if (!std::exchange(*first, false))
                                     handleSearchState(state);
                             });
}

SessionSearchWindowController::~SessionSearchWindowController()
{
    stateSubscription_.cancel();
    // The views follow the manager and hand it their results: they go
    // before it does.
    delete takeCentralWidget();
}

void SessionSearchWindowController::setTitle(const QString& title)
{
    setWindowTitle(title);
    field_->setPlaceholderText(title);
}

int SessionSearchWindowController::selectedTab() const
{
    return tabs_->currentIndex();
}

void SessionSearchWindowController::showWindow(QObject*)
{
    show();
    raise();
    activateWindow();
}

void SessionSearchWindowController::handleSearchState(const SessionSearchState& state)
{
    // Only the newest search's states count; a late one of an older search
    // would flip the page back.
    if (state.generation < manager_->generation())
        return;
    const bool results = state.kind == SessionSearchState::Kind::completed && state.resultCount >= 1;
    tabs_->setCurrentIndex(results ? kResultsTab : kStateTab);
    if (!manager_->state().isSearching()) {
        buttonSwitchTimer_.reset();
        setCancelButtonShown(false);
        return;
    }
    if (buttonSwitchTimer_)
        return; // pending or fired for this search already
    buttonSwitchTimer_ = std::make_unique<QTimer>();
    buttonSwitchTimer_->setSingleShot(true);
    connect(buttonSwitchTimer_.get(), &QTimer::timeout, this, [this] {
        if (manager_->state().isSearching())
            setCancelButtonShown(true);
    });
    buttonSwitchTimer_->start(cancelButtonDelay);
}

void SessionSearchWindowController::setCancelButtonShown(bool shown)
{
    searchItem_->setVisible(!shown);
    cancelItem_->setVisible(shown);
}

void SessionSearchWindowController::runSearch()
{
    if (manager_->state().isSearching()) {
        systemBeep();
        return;
    }
    const QString query = field_->text();
    if (query.isEmpty())
        return;
    const bool filteredOnly = parameters_->value(SessionSearchParameters::filteredOnly);
    auto flows = delegate_ ? delegate_->flowsForSessionSearch(filteredOnly) : std::vector<std::shared_ptr<Flow>> {};
    manager_->search(query, std::move(flows), parameters_->options());
}

void SessionSearchWindowController::searchButtonClicked(QObject*)
{
    runSearch();
}

void SessionSearchWindowController::cancelButtonClicked(QObject*)
{
    manager_->cancel();
}

void SessionSearchWindowController::performFindPanelAction(QObject*)
{
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
}

bool SessionSearchWindowController::validateMenuItem(QAction* item)
{
    if (!item)
        return true;
    const QString selector = menuItemSelector(*item);
    if (selector == QLatin1String("performFindPanelAction:")
        || selector == QLatin1String("performFindPanelAction(QObject*)"))
        return item->property(kMenuItemTagProperty).toInt() == kShowFindPanelTag;
    if (selector == QLatin1String("toggleToolbarShown:"))
        return false;
    return true;
}

qreal SessionSearchWindowController::searchFieldOpacity() const
{
    return fieldOpacity_->opacity();
}

void SessionSearchWindowController::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The field may take up to 65 % of the window's width.
    field_->setMaximumWidth(std::max(200, static_cast<int>(width() * 0.65)));
    field_->setMinimumWidth(std::min(field_->maximumWidth(), std::max(200, static_cast<int>(width() * 0.45))));
}

} // namespace vardun

#include "moc_SessionSearchWindowController.cpp"
