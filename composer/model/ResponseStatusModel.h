#pragma once

#include "core/desktop/SystemColor.h"
#include "core/services/HTTPCall.h"

#include <QObject>
#include <QUuid>

namespace vardun {

// The outcome of one composer call, and the call it belongs to: the flow the
// engine records for the call carries the same id.
struct HTTPCallStatus {
    QUuid callID;
    HTTPCallResult result;

    // "200", or "Error" for a failure.
    QString text() const;
    // The mark's colour while the window is active.
    SystemColor color() const;
    // The failure's description, empty for a response.
    QString errorMessage() const;
};

// What a composer's status indicator shows. `status` tells its observers of
// every assignment, `isProgressing` only of changes. Main thread only.
class ResponseStatusModel : public QObject {
    Q_OBJECT

public:
    // The first value is never seen: the indicator shows once a call ends.
    ResponseStatusModel();

    const HTTPCallStatus& status() const { return status_; }
    void setStatus(HTTPCallStatus status);
    // A newer call runs while an earlier outcome is shown.
    bool isProgressing() const { return isProgressing_; }
    void setProgressing(bool progressing);

    QString accessibleLabel() const { return QStringLiteral("Response Status: ") + status_.text(); }

signals:
    void statusChanged();
    void progressingChanged();

private:
    HTTPCallStatus status_;
    bool isProgressing_ = false;
};

} // namespace vardun
