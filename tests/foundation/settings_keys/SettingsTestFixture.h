#pragma once

#include "platform/SecretStore.h"
#include "platform/SecretStoreMemory.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace vardun::testing {

// Every test starts with empty preferences and an empty in-memory secret
// store; registered defaults stay, as they do in a running process.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        backend = new platform::InMemorySettingsBackend();
        defaults().replaceBackend(std::unique_ptr<platform::SettingsBackend>(backend));
        secrets = std::make_shared<platform::SecretStoreMemory>();
        platform::SecretStore::setSharedForTesting(secrets);
    }
    void TearDown() override { platform::SecretStore::setSharedForTesting(nullptr); }

    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

    // Stores a raw value as another writer (or a hand-edited file) would.
    void store(const QString& name, const QVariant& value) { defaults().set(name, value); }
    std::optional<QVariant> stored(const QString& name) { return defaults().persistentObject(name); }

    platform::InMemorySettingsBackend* backend = nullptr; // Owned by the defaults.
    std::shared_ptr<platform::SecretStoreMemory> secrets;
};

} // namespace vardun::testing
