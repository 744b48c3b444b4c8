#include "platform/SecretStore.h"

#include "platform/Logger.h"
#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreLibsecret.h"
#include "platform/SharedInstance.h"

#include <utility>

namespace vardun::platform {

void moveFileSecretsInto(SecretStoreFile& file, SecretStore& target)
{
    const Logger logger(LogCategory::defaultCategory);
    std::vector<std::pair<std::string, std::string>> items;
    try {
        items = file.items();
    } catch (const SecretStoreError& e) {
        logger.error(std::string("Cannot read the secrets kept in a file to move them: ") + e.what());
        return;
    }
    for (const auto& [service, account] : items) {
        try {
            auto data = file.read(service, account);
            // A secret the Secret Service already holds is the newer one.
            if (data && !target.read(service, account))
                target.write(service, account, *data);
            file.remove(service, account);
        } catch (const SecretStoreError& e) {
            logger.error("Cannot move the secret of " + account + " from " + file.path().string()
                         + " to the Secret Service; it stays in the file: " + e.what());
            return;
        }
    }
    if (!items.empty())
        logger.notice("Moved " + std::to_string(items.size()) + " secrets from " + file.path().string()
                      + " to the Secret Service");
}

namespace {

std::shared_ptr<SecretStore> makeStandardStore()
{
    const Logger logger("Default");
    // The user's choice of the file holds whatever runs on the bus: the CA's
    // passphrase went there, and only there.
    auto file = std::make_shared<SecretStoreFile>();
    try {
        if (file->isChosen()) {
            logger.notice("Secrets are kept in " + file->path().string() + ", as the user chose");
            return file;
        }
    } catch (const SecretStoreError& e) {
        logger.error(std::string("Cannot tell whether secrets are to be kept in a file: ") + e.what());
    }
    // The choice is made once: moving between stores while running would
    // make saved secrets seem to disappear. Secrets written to the file by a
    // run without a Secret Service (a console session) move over, so that
    // nothing saved then is lost now.
    if (SecretStoreLibsecret::isAvailable()) {
        logger.notice("Secrets are kept by the Secret Service on the session bus");
        auto store = std::make_shared<SecretStoreLibsecret>();
        moveFileSecretsInto(*file, *store);
        return store;
    }
    logger.notice("No Secret Service on the session bus; secrets are kept in " + file->path().string());
    return file;
}

SharedInstance<SecretStore, makeStandardStore>& sharedSecretStore()
{
    static SharedInstance<SecretStore, makeStandardStore> instance;
    return instance;
}

} // namespace

SecretStore& SecretStore::shared()
{
    return sharedSecretStore().get();
}

void SecretStore::keepSecretsInFile()
{
    auto file = std::make_shared<SecretStoreFile>();
    file->markChosen();
    Logger("Default").notice("Secrets are kept in " + file->path().string()
                             + " from now on, as the user chose over the Secret Service");
    sharedSecretStore().replace(std::move(file));
}

void SecretStore::setSharedForTesting(std::shared_ptr<SecretStore> store)
{
    sharedSecretStore().setForTesting(std::move(store));
}

} // namespace vardun::platform
