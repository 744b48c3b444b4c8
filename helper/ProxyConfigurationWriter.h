#pragma once

#include "helper/NetworkConfigurationStore.h"
#include "helper/protocol/HelperProtocol.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vardun::helper {

// The base with the keys of the settings' mode set: the enable flags, that
// mode's host and port or auto-config source, and the exceptions (empty
// when the settings carry none). Every other key keeps the base's value.
ProxyConfiguration makeProxiesDictionary(const ProxyConfiguration& base, const SystemProxySettings& settings);

// The changes reached the store but the running programs could not be told:
// what was written is stored, so its backup must be kept.
class AppliedButNotActivated : public HelperError {
public:
    explicit AppliedButNotActivated(SystemProxyBackup backup)
        : HelperError(HelperErrorCode::scPreferencesApplyFailed), backup_(std::move(backup))
    {
    }
    const SystemProxyBackup& backup() const { return backup_; }

private:
    SystemProxyBackup backup_;
};

// Points every enabled service of the current set that has a proxies
// protocol at the settings, each built on the configuration it had before
// the helper first wrote it, and returns the backup of what it replaced.
// A held backup of the same set is continued; one of another set is
// restored first (where its services still show what was applied), and
// while that set cannot be found nothing is applied (code 4).
// `beforeCommit` gets the new backup once everything is staged and nothing
// committed yet; what it throws ends the call with nothing committed.
// `otherSetRestored`, where given, gets what giving another set back did
// and left as the user changed it, staged with the apply (committed only
// where the apply is). Throws HelperError 0-5; AppliedButNotActivated for 3.
SystemProxyBackup applyProxyConfigurations(NetworkConfigurationStore& store, const SystemProxySettings& settings,
                                           const std::optional<SystemProxyBackup>& held,
                                           const std::function<void(const SystemProxyBackup&)>& beforeCommit = {},
                                           SystemProxyConfigsRestored* otherSetRestored = nullptr);

// Writes the originals back into the services of the backup's set, each
// part that still shows what was applied (a whole service, or a desktop's
// key: NetworkConfigurationSession::givenBack); true when one was written
// and the change committed and applied. `leftAsChanged`, where given, gets
// the parts that stay as the user changed them. Throws HelperError 0-5 (4:
// the set is gone).
bool restoreProxyConfigurations(NetworkConfigurationStore& store, const SystemProxyBackup& backup,
                                std::vector<std::string>* leftAsChanged = nullptr);

} // namespace vardun::helper
