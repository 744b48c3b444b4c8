#include "core/services/RuntimeService.h"
#include "core/handles/CoreLog.h"
#include "core/handles/EngineUUID.h"

#include "core/services/AccessAuthorization.h"
#include "core/flows/Body.h"
#include "core/services/CACertificateManager.h"
#include "core/handles/CoreError.h"
#include "core/handles/EngineError.h"
#include "foundation/alerts/ErrorDescription.h"
#include "core/flows/FlowEvent.h"
#include "core/services/HTTPCall.h"
#include "core/handles/Utf8Text.h"
#include "core/services/X509Certificate.h"
#include "foundation/settings_keys/Keys.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <algorithm>
#include <optional>

namespace vardun {

namespace {

// Process-wide, touched on the main thread only.
struct RuntimeState {
    bool started = false;
    std::optional<SettingsObservation> recordLimitObservation;
    AnyCancellable certificateSubscription;
};

RuntimeState& state()
{
    static RuntimeState* instance = new RuntimeState();
    return *instance;
}

// Engine bytes copied and handed back.
QByteArray takeBoxedMemory(ostra_boxed_mem memory)
{
    QByteArray bytes(reinterpret_cast<const char*>(memory.ptr), static_cast<qsizetype>(memory.len));
    ostra_boxed_mem_free(memory.ptr, memory.len);
    return bytes;
}

} // namespace

std::filesystem::path RulesStorageLocation::rulesRootDirectory()
{
    return std::filesystem::path(QDir::homePath().toStdString()) / ".vardun" / "rules";
}

size_t RuntimeService::effectiveBodyRecordLimit(qint64 setting)
{
    if (setting == 0)
        return 0;
    const auto minimum = static_cast<qint64>(ostra_msg_body_record_limit_min_bytes());
    return static_cast<size_t>(std::max(setting, minimum));
}

bool RuntimeService::isStarted()
{
    return state().started;
}

void RuntimeService::start()
{
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    auto& s = state();
    if (s.started)
        return;

    ostra_config* configuration = makeConfiguration();
    ostra_service_init(configuration);
    ostra_config_free(configuration);

    s.recordLimitObservation = Keys::maximumRecordedMessageBodyBytes().observe(
        [](const qint64&) { updateBodyRecordLimit(); });
    s.certificateSubscription = CACertificateManager::shared().certificateChanges().sink(
        [](const CACertificateChange& change) {
            // A deleted CA is not passed on: the engine keeps signing with
            // the one it has until a new one becomes current.
            if (change.kind != CACertificateChange::Kind::updated || !change.certificate)
                return;
            try {
                setCurrentCertificate(*change.certificate);
            } catch (...) {
                coreLogger().error(QStringLiteral("Failed to update CA certificate in runtime: %1")
                                       .arg(errorDescription(std::current_exception())));
            }
        });
    s.started = true;
}

void RuntimeService::stopForExit()
{
    ostra_service_shutdown();
}

ostra_config* RuntimeService::makeConfiguration()
{
    ostra_config* configuration = ostra_config_new();
    if (!configuration)
        throw CoreError::internal(QStringLiteral("Unable to create runtime configuration."));

    ostra_config_set_rt_thread_name(configuration, "OstraCoreWorker");
    ostra_config_set_rt_thread_stack_size(configuration, 4 * 1024 * 1024);
    ostra_config_set_log_subsystem(configuration, platform::kApplicationIdentifier);
    const std::string rulesRoot = RulesStorageLocation::rulesRootDirectory().string();
    ostra_config_set_rules_root(configuration, rulesRoot.c_str());
    ostra_config_set_message_body_record_limit_bytes(
        configuration, effectiveBodyRecordLimit(Keys::maximumRecordedMessageBodyBytes().get()));
    ostra_config_set_access_control_callbacks(configuration, runtime_callbacks::onAccessControlRequest);
    const ostra_transfer_callbacks transfer = makeTransferCallbacks();
    ostra_config_set_transfer_callbacks(configuration, &transfer);
    ostra_config_set_http_call_callbacks(configuration, runtime_callbacks::onHTTPCallSuccess,
                                         runtime_callbacks::onHTTPCallFailure);
    try {
        setCurrentCertificate(*CACertificateManager::shared().currentCertificate());
    } catch (...) {
        ostra_config_free(configuration);
        throw;
    }
    return configuration;
}

void RuntimeService::setCurrentCertificate(const X509Certificate& certificate)
{
    const ostra_boxed_mem certificateData = ostra_cert_get_data(certificate.rawValue(), 0);
    if (!certificateData.ptr)
        throw CoreError::x509(QStringLiteral("The certificate could not be encoded for the engine."));
    const QByteArray certificateBytes = takeBoxedMemory(certificateData);
    const ostra_boxed_mem keyData = ostra_cert_get_privkey_data(certificate.rawValue(), 0);
    if (!keyData.ptr)
        throw CoreError::x509(missingPrivateKeyDescription());
    QByteArray keyBytes = takeBoxedMemory(keyData);
    struct Wipe {
        QByteArray& bytes;
        ~Wipe() { bytes.fill('\0'); }
    } wipe {keyBytes};
    EngineError::withUnsafeMutablePointer([&](ostra_error** err) {
        return ostra_ca_set_current(reinterpret_cast<const uint8_t*>(certificateBytes.constData()),
                                    static_cast<size_t>(certificateBytes.size()),
                                    reinterpret_cast<const uint8_t*>(keyBytes.constData()),
                                    static_cast<size_t>(keyBytes.size()), err);
    });
}

void RuntimeService::updateBodyRecordLimit()
{
    ostra_set_message_body_record_limit_bytes(effectiveBodyRecordLimit(Keys::maximumRecordedMessageBodyBytes().get()));
}

namespace runtime_callbacks {

void onAccessControlRequest(ostra_uuid rawId, ostra_boxed_str network)
{
    const QUuid id = uuidFromEngine(rawId);
    std::optional<QString> text;
    if (network.ptr) {
        text = decodeUtf8(network.ptr, static_cast<qsizetype>(network.len));
        ostra_boxed_str_free(network.ptr, network.len);
    }
    if (text) {
        AccessAuthorizationCenter::shared().enqueueRequest(id, *text);
        return;
    }
    // Malformed: no client to ask about.
    if (!ostra_access_control_resolve_request(rawId, 1))
        coreLogger().error(QStringLiteral("Failed to deny malformed access control request: %1")
                               .arg(id.toString(QUuid::WithoutBraces).toUpper()));
}

void onHTTPCallSuccess(ostra_uuid id, uint16_t status)
{
    HTTPCallHub::deliver(uuidFromEngine(id), HTTPCallResult::success(status));
}

void onHTTPCallFailure(ostra_uuid id, ostra_error* error)
{
    if (!error) {
        // The engine promises an error; a failure without one still ends the call.
        coreLogger().error("The engine reported a failed HTTP call without its error.");
        HTTPCallHub::deliver(uuidFromEngine(id), HTTPCallResult::failure(std::nullopt));
        return;
    }
    HTTPCallHub::deliver(uuidFromEngine(id), HTTPCallResult::failure(EngineError(error)));
}

} // namespace runtime_callbacks

} // namespace vardun
