#pragma once

#include "foundation/settings_keys/AccessControlEntry.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

namespace vardun {

using AccessControlList = std::vector<AccessControlEntry>;

// The address as stored: trimmed and lower-cased.
QString normalizedNetwork(const QString& network);

// Whether this build takes the entry's address as an IP address or subnet.
bool isKnownNetwork(const AccessControlEntry& entry);

// Every known entry's address normalised and one entry per address: the
// first keeps its place, the last one's decision wins. Entries this build
// does not understand stay as they are, in their place: a newer version or
// the user may have written them, and they are theirs to remove.
AccessControlList normalizedAccessControlList(const AccessControlList& list);

// The edits of the access control pane, each on a copy of the list. An index
// outside the list changes nothing.
AccessControlList withRuleAdded(AccessControlList list, const AccessControlEntry& entry);
AccessControlList withDecisionChanged(AccessControlList list, int index, AccessDecision decision);
AccessControlList withRuleRemoved(AccessControlList list, int index);
// Moves the rows at `rows` (offsets before the move) to before `destination`.
AccessControlList withRulesMoved(const AccessControlList& list, QList<int> rows, int destination);
// Where rows dropped at height `y` go (an offset before the move): before
// the first row whose middle is below `y`. `rowMiddles` top to bottom.
int accessRuleDropDestination(const QList<int>& rowMiddles, int y);

// The add-rule sheet's values. The address shows as invalid only a while
// after the last edit, never while the user is typing, never when blank.
class AddAccessRuleModel : public QObject {
    Q_OBJECT
public:
    static constexpr int kValidationDelayMs = 1000;

    explicit AddAccessRuleModel(QObject* parent = nullptr);

    const QString& network() const { return network_; }
    void setNetwork(const QString& network);
    AccessDecision accessDecision() const { return accessDecision_; }
    void setAccessDecision(AccessDecision decision) { accessDecision_ = decision; }

    bool isShowingValidationError() const;
    bool canCreate() const;
    AccessControlEntry makeEntry() const;

    // Runs the pending feedback now (tests).
    void fireValidationTimerForTesting();

signals:
    void validationFeedbackChanged();

private:
    void setShowsFeedback(bool shows);

    QString network_;
    AccessDecision accessDecision_ = AccessDecision::allow;
    bool showsFeedback_ = false;
    QTimer feedbackTimer_;
};

} // namespace vardun
