#include "status_panel/RulesViewModel.h"

#include "foundation/utils/Scheduler.h"

#include <QPointer>
#include <QThreadPool>

namespace vardun {

RulesProfileSource RulesProfileSource::of(std::shared_ptr<RulesProfileService> service)
{
    return {[service] { return service->fetchSnapshot(); },
            [service](const QString& name) { service->activateProfile(name); }};
}

RulesProfileSource RulesProfileSource::shared()
{
    return {[] { return RulesProfileService::shared().fetchSnapshot(); },
            [](const QString& name) { RulesProfileService::shared().activateProfile(name); }};
}

RulesViewModel::RulesViewModel(RulesProfileSource profileService, QObject* parent)
    : QObject(parent), profileService_(std::move(profileService))
{
}

RulesViewModel::~RulesViewModel()
{
    alive_->store(false);
}

std::pair<QList<RuleProfile>, RuleProfile> RulesViewModel::profiles(const RulesProfileListSnapshot& snapshot)
{
    QList<RuleProfile> list;
    for (const auto& name : snapshot.profileNames)
        list << RuleProfile::named(name);
    if (!snapshot.activeProfileName)
        return {list, RuleProfile::placeholder()};
    for (const auto& profile : list) {
        if (profile.name == *snapshot.activeProfileName)
            return {list, profile};
    }
    return {list, RuleProfile::named(*snapshot.activeProfileName)};
}

quint64 RulesViewModel::makeRequestID()
{
    ++latestRequestID_;
    emit latestRequestIDChanged();
    return latestRequestID_;
}

void RulesViewModel::setAvailableProfiles(const QList<RuleProfile>& profiles)
{
    if (profiles == availableProfiles_)
        return;
    availableProfiles_ = profiles;
    emit availableProfilesChanged();
}

void RulesViewModel::setCurrentProfile(const RuleProfile& profile)
{
    if (profile == currentProfile_)
        return;
    currentProfile_ = profile;
    emit currentProfileChanged();
}

void RulesViewModel::reportError(const std::exception_ptr& error)
{
    if (onError)
        onError(error);
}

void RulesViewModel::loadProfiles()
{
    const quint64 requestID = makeRequestID();
    QPointer<RulesViewModel> self(this);
    QThreadPool::globalInstance()->start([self, alive = alive_, fetch = profileService_.fetchSnapshot, requestID] {
        if (!alive->load())
            return;
        std::exception_ptr failure;
        std::pair<QList<RuleProfile>, RuleProfile> result;
        try {
            result = profiles(fetch());
        } catch (...) {
            failure = std::current_exception();
        }
        CustomScheduler::main().schedule([self, requestID, failure, result] {
            if (!self || requestID != self->latestRequestID_)
                return;
            if (failure) {
                self->reportError(failure);
                return;
            }
            self->setAvailableProfiles(result.first);
            self->setCurrentProfile(result.second);
        });
    });
}

void RulesViewModel::selectProfile(const RuleProfile& profile)
{
    const RuleProfile previous = currentProfile_;
    setCurrentProfile(profile);
    const quint64 requestID = makeRequestID();
    try {
        profileService_.activateProfile(profile.name);
        const auto [list, current] = profiles(profileService_.fetchSnapshot());
        if (requestID != latestRequestID_)
            return;
        setAvailableProfiles(list);
        setCurrentProfile(current);
    } catch (...) {
        if (requestID != latestRequestID_)
            return;
        setCurrentProfile(previous);
        reportError(std::current_exception());
    }
}

} // namespace vardun

#include "moc_RulesViewModel.cpp"
