#pragma once

// The middle pane of a session window: one of three content tabs, the flows
// (list, navigation bar and inspectors), the gallery and the overview, the
// last two placeholders for now. Switched by the toolbar's content tabs and
// the view commands; the window's dispatcher reaches the inspectors through
// it.

#include "foundation/utils/Subject.h"
#include "session_window/FlowsViewController.h"
#include "hosting/SessionWindowCommands.h"
#include "hosting/SessionWindowHandlers.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

QT_BEGIN_NAMESPACE
class QLabel;
class QScrollArea;
class QStackedWidget;
QT_END_NAMESPACE

namespace vardun {

class Session;
class SessionWindowDispatcher;

// A symbol above a short text, centred in the visible height of a vertical
// scroll area and a little above the middle.
class SessionTabPlaceholderView : public QWidget {
    Q_OBJECT

public:
    SessionTabPlaceholderView(const QString& symbolName, const QString& text, QWidget* parent = nullptr);

    QScrollArea* scrollView() const { return scrollView_; }
    QLabel* imageView() const { return imageView_; }
    QLabel* textField() const { return textField_; }

private:
    QScrollArea* scrollView_;
    QLabel* imageView_;
    QLabel* textField_;
};

// "Gallery is coming soon".
class SessionGalleryPlaceholderView final : public SessionTabPlaceholderView {
    Q_OBJECT

public:
    explicit SessionGalleryPlaceholderView(QWidget* parent = nullptr);
};

// "Overview is coming soon".
class SessionOverviewPlaceholderView final : public SessionTabPlaceholderView {
    Q_OBJECT

public:
    explicit SessionOverviewPlaceholderView(QWidget* parent = nullptr);
};

// A content tab that shows only its placeholder, which fills it.
template <class PlaceholderView>
class SessionPlaceholderTabController : public QWidget {
public:
    explicit SessionPlaceholderTabController(std::shared_ptr<Session> session, QWidget* parent = nullptr);
    const std::shared_ptr<Session>& session() const { return session_; }
    PlaceholderView* hostingView() const { return hostingView_; }

private:
    std::shared_ptr<Session> session_;
    PlaceholderView* hostingView_;
};

using SessionGalleryViewController = SessionPlaceholderTabController<SessionGalleryPlaceholderView>;
using SessionOverviewViewController = SessionPlaceholderTabController<SessionOverviewPlaceholderView>;

class SessionContentTabViewController final : public QWidget,
                                              public ContentAreaHandling,
                                              public ContentAreaCommandHandling {
    Q_OBJECT

public:
    // Attaches itself to `dispatcher` as the content area whenever it is
    // shown, and detaches when it goes: the dispatcher must outlive it.
    SessionContentTabViewController(std::shared_ptr<Session> session, SessionWindowDispatcher* dispatcher,
                                    FlowsPaneComponents components = {}, QWidget* parent = nullptr);
    ~SessionContentTabViewController() override;

    const std::shared_ptr<Session>& session() const { return session_; }
    QStackedWidget* tabView() const { return tabView_; }
    FlowsViewController* flowsViewController() const { return flowsViewController_; }
    SessionGalleryViewController* galleryViewController() const { return galleryViewController_; }
    SessionOverviewViewController* overviewViewController() const { return overviewViewController_; }

    // Starts at flows; sends every real change once.
    CurrentValueSubject<SessionContentTab>& selectedContentTabSubject() { return selectedContentTabSubject_; }

    SessionContentTab selectedContentTab() const override;
    void selectContentTab(SessionContentTab tab) override;
    bool offersInspector(const QString& inspectorIdentifier) const override;
    bool isFlowListPaneVisible() const override;

    // The inspector selected in the flows tab's bar; none in other tabs.
    std::optional<QString> selectedInspectorIdentifier() const override;
    // WebSocket when the flows tab offers it, else Event Stream when it
    // offers that; none in other tabs.
    std::optional<QString> protocolInspectorIdentifier() const override;
    // Selects and shows the inspector (remembered as the user's choice);
    // false outside the flows tab or when the selection does not offer it.
    bool selectInspector(const QString& inspectorIdentifier) override;
    // Collapses the flows tab's list, or brings it back.
    void toggleListPane() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<Session> session_;
    SessionWindowDispatcher* dispatcher_; // Not owned.
    QStackedWidget* tabView_;
    FlowsViewController* flowsViewController_;
    SessionGalleryViewController* galleryViewController_;
    SessionOverviewViewController* overviewViewController_;
    CurrentValueSubject<SessionContentTab> selectedContentTabSubject_ {SessionContentTab::flows};
};

} // namespace vardun
