#include "settings/model/ExternalProxiesEditor.h"

#include "foundation/alerts/ErrorDescription.h"
#include "foundation/settings_keys/Keys.h"

namespace vardun {

ExternalProxiesEditor::ExternalProxiesEditor()
    : useExternalProxy_(Keys::useExternalProxy().get()), settings_(Keys::externalProxySettings().get()->clone())
{
}

std::optional<QString> ExternalProxiesEditor::commit()
{
    try {
        settings_->persistPasswordsToKeychain();
    } catch (...) {
        return errorDescription(std::current_exception());
    }
    Keys::useExternalProxy().set(useExternalProxy_);
    // The key keeps an object of its own: later edits of the sheet stay out.
    Keys::externalProxySettings().set(settings_->clone());
    return std::nullopt;
}

} // namespace vardun
