#include "rules/RulesProfileService.h"

#include "core/services/RuntimeService.h"

namespace vardun {

RulesProfileService::RulesProfileService()
    : RulesProfileService(RulesLibraryStore(RulesStorageLocation::rulesRootDirectory()))
{
}

RulesProfileService::RulesProfileService(RulesLibraryStore libraryStore) : libraryStore_(std::move(libraryStore)) {}

RulesProfileService& RulesProfileService::shared()
{
    static RulesProfileService service;
    return service;
}

RulesProfileListSnapshot RulesProfileService::fetchSnapshot()
{
    std::lock_guard guard(lock_);
    RulesLibrarySnapshot snapshot = libraryStore_.snapshot();
    return {std::move(snapshot.profileNames), std::move(snapshot.persistedActiveProfileName)};
}

void RulesProfileService::activateProfile(const QString& name)
{
    std::lock_guard guard(lock_);
    libraryStore_.setActiveProfile(name);
}

} // namespace vardun
