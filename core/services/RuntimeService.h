#pragma once

#include "ostra.h"

#include <QtGlobal>

#include <filesystem>

namespace vardun {

class X509Certificate;

// Starts the engine runtime once per process, with everything it needs for
// its whole life: worker threads, the log subsystem, the rules folder, the
// body record limit, the transfer, access-request and HTTP-call callbacks
// and the current root CA. Afterwards it passes on changes of the body
// record limit setting and of the root CA. Never shut down.
class RuntimeService {
public:
    RuntimeService() = delete;

    // Main thread. Does nothing once started; a failure (the CA cannot be
    // loaded or handed over) leaves it not started, so a later call tries
    // again.
    static void start();
    static bool isStarted();
    // Main thread, at the end of main: the engine's threads stop, so that
    // none runs on while the program's statics are destroyed. The proxy
    // serves nothing afterwards.
    static void stopForExit();

    // Hands a CA certificate and its private key (DER) to the engine.
    // Throws CoreError::x509 without a key, the EngineError when refused.
    static void setCurrentCertificate(const X509Certificate& certificate);

    // The limit the engine gets for a setting: 0 stays 0 (no limit); any
    // other value is raised to the engine's minimum.
    static size_t effectiveBodyRecordLimit(qint64 setting);

private:
    static ostra_config* makeConfiguration();
    static void updateBodyRecordLimit();
};

// The rules folder: ~/.vardun/rules.
class RulesStorageLocation {
public:
    RulesStorageLocation() = delete;
    static std::filesystem::path rulesRootDirectory();
};

// The callbacks the runtime registers besides the transfer callbacks; they
// run on the engine's worker threads. Reachable here for the tests.
namespace runtime_callbacks {
// A request with no text, or text that is not UTF-8, is denied at once;
// others go to the access-authorization centre.
void onAccessControlRequest(ostra_uuid id, ostra_boxed_str network);
void onHTTPCallSuccess(ostra_uuid id, uint16_t status);
void onHTTPCallFailure(ostra_uuid id, ostra_error* error);
} // namespace runtime_callbacks

} // namespace vardun
