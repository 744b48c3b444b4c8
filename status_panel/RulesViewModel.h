#pragma once

// The model of the status panel's rules row: the profiles of the rules
// folder and the active one, read from the rules profile service when asked
// (each presentation of the panel, after each selection); the folder is not
// watched. Main thread; loads run on the thread pool.

#include "rules/RulesProfileService.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace vardun {

struct RuleProfile {
    QString id;
    QString name;

    // "-": no active profile.
    static RuleProfile placeholder() { return {QStringLiteral("-"), QStringLiteral("-")}; }
    static RuleProfile named(const QString& name) { return {name, name}; }

    bool operator==(const RuleProfile&) const = default;
};

// The two calls the model makes of the profile service; each may throw.
// Copies are called on the thread pool, so they keep what they use alive.
struct RulesProfileSource {
    std::function<RulesProfileListSnapshot()> fetchSnapshot;
    std::function<void(const QString&)> activateProfile;

    static RulesProfileSource of(std::shared_ptr<RulesProfileService> service);
    // RulesProfileService::shared(), which lives for the whole process.
    static RulesProfileSource shared();
};

class RulesViewModel final : public QObject {
    Q_OBJECT

public:
    explicit RulesViewModel(RulesProfileSource profileService, QObject* parent = nullptr);
    ~RulesViewModel() override;

    quint64 latestRequestID() const { return latestRequestID_; }
    const QList<RuleProfile>& availableProfiles() const { return availableProfiles_; }
    const RuleProfile& currentProfile() const { return currentProfile_; }

    // Called with the failure of the newest load or selection only.
    std::function<void(std::exception_ptr)> onError;

    // Reads the profiles on the thread pool; returns at once. The outcome is
    // applied on the main thread unless a newer load or selection started.
    void loadProfiles();
    // Shows the choice at once, activates it and reads the list again, on
    // this thread; a failure puts the previous profile back.
    void selectProfile(const RuleProfile& profile);

    // The list in the service's order and the active profile: the listed
    // one of that name, else one made of the name (the list unchanged),
    // else the placeholder.
    static std::pair<QList<RuleProfile>, RuleProfile> profiles(const RulesProfileListSnapshot& snapshot);

signals:
    void latestRequestIDChanged();
    void availableProfilesChanged();
    void currentProfileChanged();

private:
    quint64 makeRequestID();
    void setAvailableProfiles(const QList<RuleProfile>& profiles);
    void setCurrentProfile(const RuleProfile& profile);
    void reportError(const std::exception_ptr& error);

    RulesProfileSource profileService_;
    quint64 latestRequestID_ = 0;
    QList<RuleProfile> availableProfiles_;
    RuleProfile currentProfile_ = RuleProfile::placeholder();
    // Cleared on destruction, so that a pending load stops early.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace vardun
