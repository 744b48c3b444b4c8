#include "foundation/settings_keys/ExternalProxySettings.h"

#include "foundation/settings_keys/CompactJson.h"
#include "platform/Identifiers.h"
#include "platform/Logger.h"
#include "platform/SecretStore.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <arpa/inet.h>

#include <cstdlib>

namespace vardun {

namespace {

constexpr std::array kTypes {ExternalProxyType::http, ExternalProxyType::https, ExternalProxyType::socks};

const platform::Logger& logger()
{
    static const platform::Logger log(platform::LogCategory::userDefaults);
    return log;
}

std::string service()
{
    return platform::kApplicationIdentifier;
}

struct DecodingError {};

// A present, non-null member must have the expected type.
template <class F>
void decodeMember(const QJsonObject& o, const char* key, F&& take)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return;
    take(v);
}

bool asBool(const QJsonValue& v)
{
    if (!v.isBool())
        throw DecodingError {};
    return v.toBool();
}

QString asString(const QJsonValue& v)
{
    if (!v.isString())
        throw DecodingError {};
    return v.toString();
}

qint64 asInt(const QJsonValue& v)
{
    if (!v.isDouble())
        throw DecodingError {};
    const double d = v.toDouble();
    if (d != static_cast<double>(v.toInteger()))
        throw DecodingError {};
    return v.toInteger();
}

std::optional<QUuid> uuidFromText(const QString& text)
{
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!canonical.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

QString uuidText(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

QString externalProxyKeychainAccount(ExternalProxyType type)
{
    return QStringLiteral("external-proxy.") + rawValue(type).toLower();
}

std::optional<QString> ExternalProxyConfig::problem() const
{
    QString host = host_;
    const bool bracketed = host.size() >= 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'));
    if (bracketed)
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return QStringLiteral("the host is empty");
    const QByteArray utf8 = host.toUtf8();
    if (utf8.size() > 255)
        return QStringLiteral("the host is longer than 255 bytes");
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '/' || c == '@' || c == '[' || c == ']')
            return QStringLiteral("the host is not a host name or IP address");
    }
    in6_addr address {};
    if ((bracketed || utf8.contains(':')) && ::inet_pton(AF_INET6, utf8.constData(), &address) != 1)
        return QStringLiteral("the host is not a host name or IP address");
    if (port_ <= 0 || port_ >= 65536)
        return QStringLiteral("the port is not in 1...65535");
    return std::nullopt;
}

bool ExternalProxyConfig::operator==(const ExternalProxyConfig& o) const
{
    return isEnabled_ == o.isEnabled_ && host_ == o.host_ && port_ == o.port_
           && requiresAuthentication_ == o.requiresAuthentication_ && username_ == o.username_
           && password_ == o.password_;
}

QJsonObject ExternalProxyConfig::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("isEnabled"), isEnabled_);
    o.insert(QStringLiteral("host"), host_);
    o.insert(QStringLiteral("port"), port_);
    o.insert(QStringLiteral("requiresAuthentication"), requiresAuthentication_);
    o.insert(QStringLiteral("username"), username_);
    return o;
}

std::shared_ptr<ExternalProxyConfig> ExternalProxyConfig::decode(const QJsonObject& o)
{
    auto config = std::make_shared<ExternalProxyConfig>();
    try {
        decodeMember(o, "isEnabled", [&](const QJsonValue& v) { config->isEnabled_ = asBool(v); });
        decodeMember(o, "host", [&](const QJsonValue& v) { config->host_ = asString(v); });
        decodeMember(o, "port", [&](const QJsonValue& v) { config->port_ = asInt(v); });
        decodeMember(o, "requiresAuthentication",
                     [&](const QJsonValue& v) { config->requiresAuthentication_ = asBool(v); });
        decodeMember(o, "username", [&](const QJsonValue& v) { config->username_ = asString(v); });
    } catch (const DecodingError&) {
        return nullptr;
    }
    return config;
}

ExternalProxySettings::ExternalProxySettings()
    : httpProxy_(std::make_shared<ExternalProxyConfig>())
    , httpsProxy_(std::make_shared<ExternalProxyConfig>())
    , socksProxy_(std::make_shared<ExternalProxyConfig>())
    , credentialsRevision_(QUuid::createUuid())
{
}

std::shared_ptr<ExternalProxySettings> ExternalProxySettings::make()
{
    std::shared_ptr<ExternalProxySettings> settings(new ExternalProxySettings());
    settings->loadPasswordsFromKeychain();
    return settings;
}

const std::shared_ptr<ExternalProxyConfig>& ExternalProxySettings::config(ExternalProxyType type) const
{
    switch (type) {
    case ExternalProxyType::http:
        return httpProxy_;
    case ExternalProxyType::https:
        return httpsProxy_;
    case ExternalProxyType::socks:
        return socksProxy_;
    }
    std::abort();
}

void ExternalProxySettings::setConfig(std::shared_ptr<ExternalProxyConfig> config, ExternalProxyType type)
{
    if (!config)
        config = std::make_shared<ExternalProxyConfig>();
    auto& slot = type == ExternalProxyType::http    ? httpProxy_
                 : type == ExternalProxyType::https ? httpsProxy_
                                                    : socksProxy_;
    const bool equal = *slot == *config;
    slot = std::move(config);
    if (!equal)
        changes_.send(std::monostate {});
}

void ExternalProxySettings::loadPasswordsFromKeychain()
{
    auto& store = platform::SecretStore::shared();
    unreadPasswords_.clear();
    for (ExternalProxyType type : kTypes) {
        const auto& cfg = config(type);
        const std::string account = externalProxyKeychainAccount(type).toStdString();
        try {
            auto data = store.read(service(), account);
            cfg->setPassword(data ? QString::fromStdString(*data) : QString());
            if (!data && platform::SecretStore::secretServiceOutOfReach(service(), account))
                unreadPasswords_.insert(type);
        } catch (const platform::SecretStoreError& e) {
            unreadPasswords_.insert(type);
            logger().error(QStringLiteral("Failed to load external proxy password from keychain (%1): %2")
                               .arg(rawValue(type), QString::fromStdString(e.what())));
        }
    }
}

void ExternalProxySettings::persistPasswordsToKeychain()
{
    auto& store = platform::SecretStore::shared();
    bool changed = false;
    for (ExternalProxyType type : kTypes) {
        const std::string account = externalProxyKeychainAccount(type).toStdString();
        const std::string password = config(type)->password().toStdString();
        // Shown empty because it could not be read: nothing the user cleared.
        if (password.empty() && unreadPasswords_.contains(type))
            continue;
        const auto existing = store.read(service(), account);
        if (!password.empty()) {
            if (!existing || *existing != password) {
                store.write(service(), account, password);
                changed = true;
            }
            unreadPasswords_.erase(type);
        } else if (existing) {
            store.remove(service(), account);
            changed = true;
        }
    }
    if (changed)
        setCredentialsRevision(QUuid::createUuid());
}

std::shared_ptr<ExternalProxySettings> ExternalProxySettings::clone() const
{
    auto copy = decode(encode());
    if (!copy) {
        logger().fault("Failed to copy ExternalProxySettings");
        std::abort();
    }
    for (ExternalProxyType type : kTypes)
        copy->config(type)->setPassword(config(type)->password());
    copy->unreadPasswords_ = unreadPasswords_;
    return copy;
}

bool ExternalProxySettings::operator==(const ExternalProxySettings& o) const
{
    return *httpProxy_ == *o.httpProxy_ && *httpsProxy_ == *o.httpsProxy_ && *socksProxy_ == *o.socksProxy_
           && exceptions_ == o.exceptions_ && excludeSimpleHostnames_ == o.excludeSimpleHostnames_
           && credentialsRevision_ == o.credentialsRevision_;
}

QJsonObject ExternalProxySettings::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("httpProxy"), httpProxy_->encode());
    o.insert(QStringLiteral("httpsProxy"), httpsProxy_->encode());
    o.insert(QStringLiteral("socksProxy"), socksProxy_->encode());
    o.insert(QStringLiteral("exceptions"), exceptions_);
    o.insert(QStringLiteral("excludeSimpleHostnames"), excludeSimpleHostnames_);
    o.insert(QStringLiteral("credentialsRevision"), uuidText(credentialsRevision_));
    return o;
}

QString ExternalProxySettings::encodedJson() const
{
    return compactJson(encode());
}

QString ExternalProxySettings::debugDescription() const
{
    return indentedJson(encode());
}

std::shared_ptr<ExternalProxySettings> ExternalProxySettings::decode(const QString& json)
{
    QJsonParseError error {};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return nullptr;
    return decode(doc.object());
}

std::shared_ptr<ExternalProxySettings> ExternalProxySettings::decode(const QJsonObject& o)
{
    std::shared_ptr<ExternalProxySettings> settings(new ExternalProxySettings());
    try {
        for (ExternalProxyType type : kTypes) {
            const char* key = type == ExternalProxyType::http    ? "httpProxy"
                              : type == ExternalProxyType::https ? "httpsProxy"
                                                                 : "socksProxy";
            decodeMember(o, key, [&](const QJsonValue& v) {
                if (!v.isObject())
                    throw DecodingError {};
                auto cfg = ExternalProxyConfig::decode(v.toObject());
                if (!cfg)
                    throw DecodingError {};
                settings->setConfig(std::move(cfg), type);
            });
        }
        decodeMember(o, "exceptions", [&](const QJsonValue& v) { settings->exceptions_ = asString(v); });
        decodeMember(o, "excludeSimpleHostnames",
                     [&](const QJsonValue& v) { settings->excludeSimpleHostnames_ = asBool(v); });
        decodeMember(o, "credentialsRevision", [&](const QJsonValue& v) {
            auto uuid = uuidFromText(asString(v));
            if (!uuid)
                throw DecodingError {};
            settings->credentialsRevision_ = *uuid;
        });
    } catch (const DecodingError&) {
        return nullptr;
    }
    settings->loadPasswordsFromKeychain();
    return settings;
}

} // namespace vardun
