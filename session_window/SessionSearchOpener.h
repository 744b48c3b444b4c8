#pragma once

// The session window's side of Search in Session: its one search window,
// made on first use and kept while the window lives (closing the search
// window only hides it), closed with the session window; the flows to
// search and the opening of a found flow.

#include "session_search/SessionSearchWindowController.h"

#include <memory>

namespace vardun {

class SessionWindowController;
struct SessionWindowServices;

class SessionSearchOpener final : public SessionSearchWindowDelegate {
public:
    SessionSearchOpener(SessionWindowController& controller, const SessionWindowServices& services);
    ~SessionSearchOpener() override;

    // Brings the search window forward, making it the first time.
    void show(QObject* sender = nullptr);
    // Closes the search window for good; a running search is cancelled.
    void close();
    // The session is named anew (saved under a name): the window follows.
    void setSessionTitle(const QString& sessionTitle);
    // Null until first shown.
    SessionSearchWindowController* searchWindow() const { return window_.get(); }

    // "Search in "<session title>"".
    static QString searchWindowTitle(const QString& sessionTitle);

    std::vector<std::shared_ptr<Flow>> flowsForSessionSearch(bool filteredOnly) override;
    void revealSessionSearchFlow(const SessionSearchSelection& selection,
                                 SessionSearchActivationDestination destination, QObject* sender) override;
    // The inspector that shows the part of a flow a search matched in.
    static QString inspectorForScope(FlowSearchScope scope);

private:
    SessionWindowController& controller_;
    const SessionWindowServices& services_;
    std::unique_ptr<SessionSearchWindowController> window_;
};

} // namespace vardun
