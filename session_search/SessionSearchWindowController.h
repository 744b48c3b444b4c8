#pragma once

// The search window of one session window: the search field, a Search
// button that turns into Cancel while a search runs, the scope bar, the
// match count and a notice (only when it has something to tell) under the
// toolbar, and the results or the state page below.
// The session window makes it on the first Search in Session, keeps it and
// closes it when it closes itself. Main thread only.

#include "foundation/utils/Cancellable.h"
#include "foundation/widgets/ResponderChain.h"
#include "foundation/widgets/Windows.h"
#include "session_search/model/SessionSearchManager.h"
#include "session_search/model/SessionSearchResultTree.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

class QAction;
class QGraphicsOpacityEffect;
class QStackedWidget;
class QToolBar;
class QToolButton;

namespace vardun {

class Flow;
class SessionSearchField;
class SessionSearchNoticeBar;
class SessionSearchParameters;
class SessionSearchResultCountAccessoryController;
class SessionSearchResultViewController;
class SessionSearchScopeBar;
class SessionSearchStateViewController;

// What the search window asks of its session window.
class SessionSearchWindowDelegate {
public:
    virtual ~SessionSearchWindowDelegate() = default;
    // All the session's flows in session order, or with `filteredOnly` those
    // the flow list shows, in its order (none without a list).
    virtual std::vector<std::shared_ptr<Flow>> flowsForSessionSearch(bool filteredOnly) = 0;
    // Shows a flow in the session window, or in an inspector window of its
    // own (a beep when it is no longer in the session); a match's flow in
    // the session window on the inspector that shows the part matched.
    virtual void revealSessionSearchFlow(const SessionSearchSelection& selection,
                                         SessionSearchActivationDestination destination, QObject* sender) = 0;
};

class SessionSearchWindowController final : public QMainWindow, public MenuItemValidation {
    Q_OBJECT

public:
    static constexpr const char* searchFieldItem = "OSTSessionSearchField";
    static constexpr const char* searchButtonItem = "OSTSessionSearchButton";
    static constexpr const char* cancelButtonItem = "OSTSessionCancelButton";
    static constexpr std::chrono::milliseconds cancelButtonDelay {500};

    // `title`: "Search in "<session title>"".
    SessionSearchWindowController(const QString& title, SessionSearchWindowDelegate* delegate,
                                  const MenuBarFactory& makeMenuBar = {}, QWidget* parent = nullptr);
    ~SessionSearchWindowController() override;

    // The window's title and the field's placeholder, "Search in "<session title>"".
    void setTitle(const QString& title);

    // The session window going away leaves the window without flows.
    void clearDelegate() { delegate_ = nullptr; }

    SessionSearchManager& searchManager() { return *manager_; }
    SessionSearchParameters& searchParameters() { return *parameters_; }
    SessionSearchField* searchField() const { return field_; }
    SessionSearchScopeBar* scopeBar() const { return scopeBar_; }
    SessionSearchResultCountAccessoryController* countBar() const { return countBar_; }
    SessionSearchNoticeBar* noticeBar() const { return noticeBar_; }
    SessionSearchResultViewController* resultViewController() const { return results_; }
    SessionSearchStateViewController* stateViewController() const { return statePage_; }
    QToolBar* toolbar() const { return toolbar_; }
    // 0: the results; 1: the state page.
    int selectedTab() const;

    // Return in the field and the Search button: beeps while a search runs;
    // an empty query does nothing.
    void runSearch();
    bool validateMenuItem(QAction* item) override;

public slots:
    void searchButtonClicked(QObject* sender = nullptr);
    void cancelButtonClicked(QObject* sender = nullptr);
    void performFindPanelAction(QObject* sender);
    void showWindow(QObject* sender = nullptr);

    // The field's opacity: 1 while the window is the main one, 0.5
    // otherwise.
    qreal searchFieldOpacity() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void handleSearchState(const SessionSearchState& state);
    void setCancelButtonShown(bool shown);

    SessionSearchWindowDelegate* delegate_;
    std::unique_ptr<SessionSearchManager> manager_;
    SessionSearchParameters* parameters_;
    SessionSearchField* field_;
    SessionSearchScopeBar* scopeBar_;
    SessionSearchResultCountAccessoryController* countBar_;
    SessionSearchNoticeBar* noticeBar_;
    SessionSearchResultViewController* results_;
    SessionSearchStateViewController* statePage_;
    QStackedWidget* tabs_;
    QToolBar* toolbar_;
    QAction* fieldItem_;
    QAction* searchItem_;
    QAction* cancelItem_;
    QGraphicsOpacityEffect* fieldOpacity_;
    std::unique_ptr<QTimer> buttonSwitchTimer_;
    AnyCancellable stateSubscription_;
};

} // namespace vardun
