#pragma once

#include "helper/JsonFileNetworkStore.h"
#include "platform/AtomicFile.h"
#include "tests/support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace vardun::testing {

// A service's settings before the helper came: no proxy, one exception.
inline const nlohmann::json kUserProxies = {{"HTTPEnable", 0}, {"ExceptionsList", {"*.local"}}};

// A JSON network store in a temporary folder, and what a user would do to
// it between the helper's visits.
class HelperStoreFixture : public ::testing::Test {
protected:
    using json = nlohmann::json;

    static json service(const char* id, json proxies, bool enabled = true, bool supportsProxies = true)
    {
        json entry = {{"id", id}, {"enabled", enabled}, {"supportsProxies", supportsProxies}};
        if (!proxies.is_discarded())
            entry["proxies"] = std::move(proxies);
        return entry;
    }
    // A service without a proxies protocol.
    static json serviceWithoutProxies(const char* id) { return service(id, json(json::value_t::discarded)); }

    void writeStore(const json& document) { platform::writeFileAtomically(storePath(), document.dump(2)); }
    json readStore() const { return json::parse(platform::readFile(storePath())); }
    json proxiesOf(const std::string& set, const std::string& id) const
    {
        const json document = readStore();
        for (const json& entry : document["sets"][set]) {
            if (entry["id"] == id)
                return entry.value("proxies", json());
        }
        return json();
    }
    void setProxies(const std::string& set, const std::string& id, const json& proxies)
    {
        json document = readStore();
        for (json& entry : document["sets"][set]) {
            if (entry["id"] == id)
                entry["proxies"] = proxies;
        }
        writeStore(document);
    }
    void editStore(const std::function<void(json&)>& edit)
    {
        json document = readStore();
        edit(document);
        writeStore(document);
    }

    std::filesystem::path storePath() const { return directory.path() / "network.json"; }

    TemporaryDirectory directory;
    helper::JsonFileNetworkStore store {storePath()};
};

} // namespace vardun::testing
