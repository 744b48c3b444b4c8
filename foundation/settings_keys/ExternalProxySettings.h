#pragma once

#include "foundation/settings_keys/RawValueEnum.h"
#include "foundation/settings_keys/SettingsBridge.h"
#include "foundation/utils/Subject.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <set>
#include <variant>

namespace vardun {

enum class ExternalProxyType { http, https, socks };

template <>
struct RawValues<ExternalProxyType> {
    static constexpr std::array<std::pair<ExternalProxyType, const char*>, 3> cases {{
        {ExternalProxyType::http, "HTTP"},
        {ExternalProxyType::https, "HTTPS"},
        {ExternalProxyType::socks, "SOCKS"},
    }};
};

// "external-proxy.http", "external-proxy.https", "external-proxy.socks":
// the secret-store account of the type's password.
QString externalProxyKeychainAccount(ExternalProxyType type);

// One upstream proxy. Its identity is the object's; equality is by value,
// the password included. The password is never encoded: it lives in the
// secret store.
class ExternalProxyConfig {
public:
    ExternalProxyConfig() = default;
    ExternalProxyConfig(const ExternalProxyConfig&) = delete;
    ExternalProxyConfig& operator=(const ExternalProxyConfig&) = delete;

    bool isEnabled() const { return isEnabled_; }
    void setEnabled(bool v) { assign(isEnabled_, v); }
    const QString& host() const { return host_; }
    void setHost(const QString& v) { assign(host_, v); }
    qint64 port() const { return port_; }
    void setPort(qint64 v) { assign(port_, v); }
    bool requiresAuthentication() const { return requiresAuthentication_; }
    void setRequiresAuthentication(bool v) { assign(requiresAuthentication_, v); }
    const QString& username() const { return username_; }
    void setUsername(const QString& v) { assign(username_, v); }
    const QString& password() const { return password_; }
    void setPassword(const QString& v) { assign(password_, v); }

    // A host name or IP address (IPv6 with or without brackets, no port, no
    // spaces, control characters, "/", "@", at most 255 bytes as UTF-8) and a
    // port in 1...65535; whether the proxy is enabled and its credentials are
    // not looked at. The engine checks the same and more (international
    // names by IDNA, credentials) when the proxy is handed to it.
    bool isValid() const { return !problem().has_value(); }
    // Why the proxy is not valid ("the host is empty", ...); nothing when it is.
    std::optional<QString> problem() const;

    bool operator==(const ExternalProxyConfig& other) const;

    // Fires on the writing thread after a field changed to a different value.
    Publisher<std::monostate> changes() const { return changes_.publisher(); }

    QJsonObject encode() const;
    // Members that are absent or null keep their new values; a member of
    // the wrong type fails the decoding.
    static std::shared_ptr<ExternalProxyConfig> decode(const QJsonObject& object);

private:
    template <class V>
    void assign(V& field, const V& value)
    {
        if (field == value)
            return;
        field = value;
        changes_.send(std::monostate {});
    }

    bool isEnabled_ = false;
    QString host_;
    qint64 port_ = 0;
    bool requiresAuthentication_ = false;
    QString username_;
    QString password_;
    PassthroughSubject<std::monostate> changes_;
};

// The upstream HTTP, HTTPS and SOCKS proxies with their exception list.
// Stored in the settings as compact JSON without passwords;
// `credentialsRevision` changes whenever a password changes in the secret
// store, so that a change of passwords alone still changes the stored text.
class ExternalProxySettings {
public:
    // New values, then the three passwords loaded from the secret store.
    static std::shared_ptr<ExternalProxySettings> make();

    const std::shared_ptr<ExternalProxyConfig>& httpProxy() const { return httpProxy_; }
    const std::shared_ptr<ExternalProxyConfig>& httpsProxy() const { return httpsProxy_; }
    const std::shared_ptr<ExternalProxyConfig>& socksProxy() const { return socksProxy_; }
    const std::shared_ptr<ExternalProxyConfig>& config(ExternalProxyType type) const;
    void setConfig(std::shared_ptr<ExternalProxyConfig> config, ExternalProxyType type);

    const QString& exceptions() const { return exceptions_; }
    void setExceptions(const QString& v) { assign(exceptions_, v); }
    bool excludeSimpleHostnames() const { return excludeSimpleHostnames_; }
    void setExcludeSimpleHostnames(bool v) { assign(excludeSimpleHostnames_, v); }
    const QUuid& credentialsRevision() const { return credentialsRevision_; }
    void setCredentialsRevision(const QUuid& v) { assign(credentialsRevision_, v); }

    // Fires on the writing thread after a field of this record changed to a
    // different value (a configuration replaced by one equal to it does not
    // count). Changes inside a configuration fire on its own changes().
    Publisher<std::monostate> changes() const { return changes_.publisher(); }

    // Brings the secret store in line with the three in-memory passwords and
    // renews `credentialsRevision` when any item changed. Throws the store's
    // SecretStoreError at the first failing type; earlier types stay written.
    // A password that could not be read (the store failed, or the Secret
    // Service that keeps it is out of reach) is empty in memory and left
    // alone while it stays so: only a password the user saw can be cleared.
    void persistPasswordsToKeychain();

    // An independent copy, in-memory passwords included.
    std::shared_ptr<ExternalProxySettings> clone() const;

    bool operator==(const ExternalProxySettings& other) const;

    QJsonObject encode() const;
    // The stored form: compact JSON, members sorted, "/" escaped.
    QString encodedJson() const;
    // Decodes the stored form and loads the passwords; nothing when the text
    // is not a record (the key then reads its default).
    static std::shared_ptr<ExternalProxySettings> decode(const QString& json);
    static std::shared_ptr<ExternalProxySettings> decode(const QJsonObject& object);

    // Indented JSON without passwords.
    QString debugDescription() const;

private:
    ExternalProxySettings();
    void loadPasswordsFromKeychain();

    template <class V>
    void assign(V& field, const V& value)
    {
        if (field == value)
            return;
        field = value;
        changes_.send(std::monostate {});
    }

    std::shared_ptr<ExternalProxyConfig> httpProxy_;
    std::shared_ptr<ExternalProxyConfig> httpsProxy_;
    std::shared_ptr<ExternalProxyConfig> socksProxy_;
    QString exceptions_;
    bool excludeSimpleHostnames_ = false;
    QUuid credentialsRevision_;
    // The types whose password could not be read when loaded.
    std::set<ExternalProxyType> unreadPasswords_;
    PassthroughSubject<std::monostate> changes_;
};

template <>
struct SettingsBridge<std::shared_ptr<ExternalProxySettings>> {
    static std::optional<QVariant> toStored(const std::shared_ptr<ExternalProxySettings>& v)
    {
        if (!v)
            return std::nullopt;
        return QVariant(v->encodedJson());
    }
    static std::optional<std::shared_ptr<ExternalProxySettings>> fromStored(const QVariant& v)
    {
        if (v.typeId() != QMetaType::QString)
            return std::nullopt;
        auto decoded = ExternalProxySettings::decode(v.toString());
        if (!decoded)
            return std::nullopt;
        return decoded;
    }
};

} // namespace vardun
