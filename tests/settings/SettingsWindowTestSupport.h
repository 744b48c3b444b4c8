#pragma once

// The settings window's tests: preferences in a real preferences.json of a
// scratch folder, read again by a second store as the next run would.

#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "platform/SecretStoreMemory.h"
#include "platform/SettingsBackend.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vardun::testing {

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        file = folder.path() / "vardun" / "preferences.json";
        platform::UserDefaults::standard().replaceBackend(std::make_unique<platform::JsonFileSettingsBackend>(file));
        secrets = std::make_shared<platform::SecretStoreMemory>();
        platform::SecretStore::setSharedForTesting(secrets);
    }
    void TearDown() override
    {
        platform::UserDefaults::standard().replaceBackend(std::make_unique<platform::InMemorySettingsBackend>());
        platform::SecretStore::setSharedForTesting(nullptr);
    }

    // What the file holds under `name`, as the next run reads it.
    std::optional<QVariant> inFile(const QString& name) const
    {
        platform::JsonFileSettingsBackend nextRun(file);
        return nextRun.value(name);
    }

    // Writes `value` under `name` as another running program would.
    void writeInFile(const QString& name, const QVariant& value) const
    {
        platform::JsonFileSettingsBackend other(file);
        other.setValue(name, value);
    }

    TemporaryDirectory folder;
    std::filesystem::path file;
    std::shared_ptr<platform::SecretStoreMemory> secrets;
    // What the windows and panes made here show their alerts through.
    ConsoleAlertPresenter alerts;
};

} // namespace vardun::testing
