#pragma once

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>

namespace vardun {

class HTTPCall;
class Request;

// Sends captured requests again and keeps each call until it completes;
// outcomes only go to the log. One per session window; closing the window
// cancels what is still in flight. Main thread only.
class RepeatedRequestManager {
public:
    RepeatedRequestManager();
    ~RepeatedRequestManager();
    RepeatedRequestManager(const RepeatedRequestManager&) = delete;
    RepeatedRequestManager& operator=(const RepeatedRequestManager&) = delete;

    // True when the call was started and is tracked; false (logged) when
    // the engine would not send it.
    bool repeatRequest(const Request& request, bool followsRedirects);

    // Stops the calls still in flight among `callIDs` (in that order) and
    // forgets them; ids of calls that are done or unknown are passed over.
    void cancelCalls(const QList<QUuid>& callIDs);

    const QHash<QUuid, std::shared_ptr<HTTPCall>>& calls() const { return calls_; }

private:
    QHash<QUuid, std::shared_ptr<HTTPCall>> calls_;
    std::shared_ptr<RepeatedRequestManager*> self_;
};

} // namespace vardun
