#pragma once

// The strip at the top of the sidebar: the session's title and, while the
// session is the one capturing traffic, a dot (red while it records, gray
// while it does not, nor while the proxy is not running: nothing reaches it
// then) with "REC". Half opaque while its window is not the active one.

#include "core/services/HTTPProxyState.h"
#include "foundation/utils/Cancellable.h"
#include "foundation/utils/Publisher.h"

#include <QWidget>

#include <memory>

class QLabel;

namespace vardun {

class Session;
class SessionManager;

class SidebarRecordingIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarRecordingIndicator(QWidget* parent = nullptr);
    bool isRecording() const { return isRecording_; }
    void setRecording(bool recording);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isRecording_ = false;
};

class SidebarHeader final : public QWidget {
    Q_OBJECT

public:
    explicit SidebarHeader(std::shared_ptr<Session> session, QWidget* parent = nullptr);

    // Follows which session is active from now on.
    void setSessionManager(SessionManager& manager);
    // Follows the proxy's listener from its current state on; until then
    // the session's own switch alone decides.
    void followListener(const HTTPProxyState& current, Publisher<HTTPProxyState> changes);

    QLabel* titleLabel() const { return title_; }
    SidebarRecordingIndicator* indicator() const { return indicator_; }

private:
    void updateRecordingState();
    void updateWindowStateAppearance();

    std::shared_ptr<Session> session_;
    SessionManager* manager_ = nullptr; // Not owned.
    QLabel* title_;
    SidebarRecordingIndicator* indicator_;
    AnyCancellable recordingSubscription_;
    AnyCancellable titleSubscription_;
    AnyCancellable listenerSubscription_;
    bool listenerRunning_ = true;
    AnyCancellable activeSessionSubscription_;
};

} // namespace vardun
