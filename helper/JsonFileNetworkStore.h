#pragma once

#include "helper/NetworkConfigurationStore.h"

#include <filesystem>

namespace vardun::helper {

// The network configuration in one JSON file, with several sets and
// services, for the tests:
//   {"currentSet": "A",
//    "sets": {"A": [{"id": "en0", "enabled": true, "supportsProxies": true,
//                    "proxies": {...}}]},
//    "fail": {"commit": true, "apply": true, "setProxies": ["en0"]}}
// A service without "proxies" has no proxies protocol; "proxies": null one
// without a configuration. "fail" makes the named steps fail. The file is
// read at open() and replaced atomically at commit().
class JsonFileNetworkStore : public NetworkConfigurationStore {
public:
    explicit JsonFileNetworkStore(std::filesystem::path path) : path_(std::move(path)) {}
    std::string name() const override { return "file " + path_.string(); }
    std::unique_ptr<NetworkConfigurationSession> open() override;

private:
    std::filesystem::path path_;
};

} // namespace vardun::helper
