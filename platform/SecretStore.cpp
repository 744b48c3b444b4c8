#include "platform/SecretStore.h"

#include "platform/Logger.h"
#include "platform/SecretStoreFile.h"
#include "platform/SecretStoreLibsecret.h"

#include <mutex>
#include <utility>

namespace vardun::platform {

namespace {

struct SharedStores {
    std::mutex mutex;
    std::shared_ptr<SecretStore> forTesting;
    std::shared_ptr<SecretStore> standard;
};

SharedStores& sharedStores()
{
    static SharedStores stores;
    return stores;
}

std::shared_ptr<SecretStore> makeStandardStore()
{
    const Logger logger("Default");
    // The choice is made once: moving between stores while running would
    // make saved secrets seem to disappear.
    if (SecretStoreLibsecret::isAvailable()) {
        logger.notice("Secrets are kept by the Secret Service on the session bus");
        return std::make_shared<SecretStoreLibsecret>();
    }
    auto store = std::make_shared<SecretStoreFile>();
    logger.notice("No Secret Service on the session bus; secrets are kept in " + store->path().string());
    return store;
}

} // namespace

SecretStore& SecretStore::shared()
{
    auto& stores = sharedStores();
    std::lock_guard lock(stores.mutex);
    if (stores.forTesting)
        return *stores.forTesting;
    if (!stores.standard)
        stores.standard = makeStandardStore();
    return *stores.standard;
}

void SecretStore::setSharedForTesting(std::shared_ptr<SecretStore> store)
{
    auto& stores = sharedStores();
    std::shared_ptr<SecretStore> replaced, standard;
    {
        std::lock_guard lock(stores.mutex);
        replaced = std::exchange(stores.forTesting, std::move(store));
        if (!stores.forTesting)
            standard = std::exchange(stores.standard, nullptr);
    }
    // Destroyed outside the lock: a store may take a while to disconnect.
}

} // namespace vardun::platform
