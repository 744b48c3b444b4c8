#include "core/text/CurlCommand.h"

#include "core/handles/EngineError.h"
#include "core/handles/Utf8Text.h"
#include "ostra.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <array>
#include <cmath>
#include <utility>

namespace vardun {

namespace {

using DecodingKind = CurlCommandDecodingError::Kind;

template <class Enum, size_t N>
struct EnumNames {
    std::array<const char*, N> names;
    const char* typeName;
};

constexpr EnumNames<CurlMethodSource, 8> kMethodSources {{"implicit", "requestOption", "headOption", "getOption",
                                                          "dataOption", "jsonOption", "formOption", "uploadFileOption"},
                                                         "CurlMethodSource"};
constexpr EnumNames<CurlHTTPVersion, 3> kHTTPVersions {{"http10", "http11", "http2"}, "CurlHTTPVersion"};
constexpr EnumNames<CurlAddressFamily, 2> kAddressFamilies {{"ipv4", "ipv6"}, "CurlAddressFamily"};
constexpr EnumNames<CurlRedirectSource, 2> kRedirectSources {{"locationOption", "followOption"}, "CurlRedirectSource"};
constexpr EnumNames<CurlAuthorization::Kind, 2> kAuthorizationKinds {{"basic", "digest"}, "CurlAuthorization.Kind"};
constexpr EnumNames<CurlBodyPart::Kind, 9> kBodyPartKinds {
    {"data", "dataAscii", "dataBinary", "dataRaw", "dataUrlEncode", "json", "form", "formString", "uploadFile"},
    "CurlBodyPart.Kind"};

template <class Enum>
constexpr const auto& namesOf()
{
    if constexpr (std::is_same_v<Enum, CurlMethodSource>)
        return kMethodSources;
    else if constexpr (std::is_same_v<Enum, CurlHTTPVersion>)
        return kHTTPVersions;
    else if constexpr (std::is_same_v<Enum, CurlAddressFamily>)
        return kAddressFamilies;
    else if constexpr (std::is_same_v<Enum, CurlRedirectSource>)
        return kRedirectSources;
    else if constexpr (std::is_same_v<Enum, CurlAuthorization::Kind>)
        return kAuthorizationKinds;
    else
        return kBodyPartKinds;
}

template <class Enum>
QString nameOf(Enum value)
{
    return QString::fromLatin1(namesOf<Enum>().names[static_cast<size_t>(value)]);
}

QString typeNameOf(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a boolean");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("an object");
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

// One object of the document, with the path that leads to it.
class ObjectReader {
public:
    ObjectReader(QJsonObject object, QString path) : object_(std::move(object)), path_(std::move(path)) {}

    QString pathOf(const QString& key) const { return path_.isEmpty() ? key : path_ + QLatin1Char('.') + key; }

    // The value of a required key: present and not null.
    QJsonValue required(const char* key) const
    {
        const QString name = QString::fromLatin1(key);
        if (!object_.contains(name))
            throw CurlCommandDecodingError(DecodingKind::keyNotFound, pathOf(name),
                                           QStringLiteral("No value for the key \"%1\"").arg(name));
        const QJsonValue value = object_.value(name);
        if (value.isNull())
            throw CurlCommandDecodingError(DecodingKind::valueNotFound, pathOf(name),
                                           QStringLiteral("The key \"%1\" is null").arg(name));
        return value;
    }

    // Absent and null are both "no value".
    std::optional<QJsonValue> optional(const char* key) const
    {
        const QJsonValue value = object_.value(QString::fromLatin1(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        return value;
    }

    static QString asString(const QJsonValue& value, const QString& path)
    {
        if (!value.isString())
            throw mismatch(value, path, QStringLiteral("a string"));
        return value.toString();
    }

    QString string(const char* key) const { return asString(required(key), pathOf(QString::fromLatin1(key))); }
    std::optional<QString> optionalString(const char* key) const
    {
        auto value = optional(key);
        if (!value)
            return std::nullopt;
        return asString(*value, pathOf(QString::fromLatin1(key)));
    }

    bool boolean(const char* key) const
    {
        const QJsonValue value = required(key);
        if (!value.isBool())
            throw mismatch(value, pathOf(QString::fromLatin1(key)), QStringLiteral("a boolean"));
        return value.toBool();
    }

    ObjectReader object(const char* key) const { return asObject(required(key), pathOf(QString::fromLatin1(key))); }
    std::optional<ObjectReader> optionalObject(const char* key) const
    {
        auto value = optional(key);
        if (!value)
            return std::nullopt;
        return asObject(*value, pathOf(QString::fromLatin1(key)));
    }

    static ObjectReader asObject(const QJsonValue& value, const QString& path)
    {
        if (!value.isObject())
            throw mismatch(value, path, QStringLiteral("an object"));
        return ObjectReader(value.toObject(), path);
    }

    // Calls f(element, path) for each element, in order.
    template <class F>
    void array(const char* key, F&& f) const
    {
        const QString path = pathOf(QString::fromLatin1(key));
        const QJsonValue value = required(key);
        if (!value.isArray())
            throw mismatch(value, path, QStringLiteral("an array"));
        const QJsonArray elements = value.toArray();
        for (qsizetype i = 0; i < elements.size(); ++i)
            f(elements.at(i), path + QStringLiteral("[%1]").arg(i));
    }

    template <class Enum>
    Enum enumeration(const char* key) const
    {
        return asEnum<Enum>(required(key), pathOf(QString::fromLatin1(key)));
    }
    template <class Enum>
    std::optional<Enum> optionalEnumeration(const char* key) const
    {
        auto value = optional(key);
        if (!value)
            return std::nullopt;
        return asEnum<Enum>(*value, pathOf(QString::fromLatin1(key)));
    }

    std::optional<uint32_t> optionalUInt32(const char* key) const
    {
        auto value = optional(key);
        if (!value)
            return std::nullopt;
        const QString path = pathOf(QString::fromLatin1(key));
        if (!value->isDouble())
            throw mismatch(*value, path, QStringLiteral("a number"));
        const double number = value->toDouble();
        if (!(number >= 0 && number <= 4294967295.0) || std::floor(number) != number)
            throw CurlCommandDecodingError(
                DecodingKind::dataCorrupted, path,
                QStringLiteral("The number %1 does not fit an unsigned 32-bit integer").arg(number, 0, 'g', 17));
        return static_cast<uint32_t>(number);
    }

private:
    static CurlCommandDecodingError mismatch(const QJsonValue& value, const QString& path, const QString& expected)
    {
        return CurlCommandDecodingError(DecodingKind::typeMismatch, path,
                                        QStringLiteral("Expected %1 but found %2").arg(expected, typeNameOf(value)));
    }

    template <class Enum>
    static Enum asEnum(const QJsonValue& value, const QString& path)
    {
        const QString text = asString(value, path);
        if (auto e = enumFromRawValue<Enum>(text))
            return *e;
        throw CurlCommandDecodingError(DecodingKind::dataCorrupted, path,
                                       QStringLiteral("Cannot initialize %1 from invalid String value %2")
                                           .arg(QString::fromLatin1(namesOf<Enum>().typeName), text));
    }

    QJsonObject object_;
    QString path_;
};

std::vector<CurlNameValue> nameValues(const ObjectReader& reader, const char* key)
{
    std::vector<CurlNameValue> out;
    reader.array(key, [&](const QJsonValue& element, const QString& path) {
        const auto pair = ObjectReader::asObject(element, path);
        CurlNameValue nameValue;
        nameValue.name = pair.string("name");
        nameValue.value = pair.string("value");
        out.push_back(std::move(nameValue));
    });
    return out;
}

CurlRequest decodeRequest(const ObjectReader& r)
{
    CurlRequest request;
    request.url = r.string("url");
    request.baseUrl = r.string("baseUrl");
    request.urlQuery = nameValues(r, "urlQuery");
    request.requestTarget = r.optionalString("requestTarget");
    request.httpVersion = r.optionalEnumeration<CurlHTTPVersion>("httpVersion");
    request.method = r.string("method");
    request.methodSource = r.enumeration<CurlMethodSource>("methodSource");
    request.headers = nameValues(r, "headers");
    request.range = r.optionalString("range");
    if (auto auth = r.optionalObject("authorization")) {
        CurlAuthorization authorization;
        authorization.kind = auth->enumeration<CurlAuthorization::Kind>("type");
        authorization.userinfo = auth->optionalString("userinfo");
        request.authorization = std::move(authorization);
    }
    request.userAgent = r.optionalString("userAgent");
    request.referer = r.optionalString("referer");
    request.cookie = r.optionalString("cookie");
    if (auto body = r.optionalObject("body")) {
        CurlBody decoded;
        decoded.formEscape = body->boolean("formEscape");
        body->array("parts", [&](const QJsonValue& element, const QString& path) {
            const auto part = ObjectReader::asObject(element, path);
            CurlBodyPart decodedPart;
            decodedPart.kind = part.enumeration<CurlBodyPart::Kind>("type");
            decodedPart.text = part.string(decodedPart.kind == CurlBodyPart::Kind::uploadFile ? "path" : "value");
            decoded.parts.push_back(std::move(decodedPart));
        });
        request.body = std::move(decoded);
    }
    return request;
}

CurlCommandOptions decodeOptions(const ObjectReader& r)
{
    CurlCommandOptions options;
    options.addressFamily = r.optionalEnumeration<CurlAddressFamily>("addressFamily");
    r.array("resolve", [&](const QJsonValue& element, const QString& path) {
        const auto entry = ObjectReader::asObject(element, path);
        CurlResolveEntry decoded;
        decoded.host = entry.string("host");
        decoded.port = entry.string("port");
        entry.array("addresses", [&](const QJsonValue& address, const QString& addressPath) {
            decoded.addresses.push_back(ObjectReader::asString(address, addressPath));
        });
        options.resolve.push_back(std::move(decoded));
    });
    const auto redirect = r.object("redirect");
    options.redirect.enabled = redirect.boolean("enabled");
    options.redirect.source = redirect.optionalEnumeration<CurlRedirectSource>("source");
    options.redirect.maxRedirects = redirect.optionalUInt32("maxRedirects");
    options.compressed = r.boolean("compressed");
    options.insecure = r.boolean("insecure");
    const auto timeouts = r.object("timeouts");
    options.timeouts.connectTimeout = timeouts.optionalString("connectTimeout");
    options.timeouts.maxTime = timeouts.optionalString("maxTime");
    options.timeouts.expect100Timeout = timeouts.optionalString("expect100Timeout");
    const auto proxy = r.object("proxy");
    options.proxy.url = proxy.optionalString("url");
    options.proxy.noProxy = proxy.optionalString("noProxy");
    return options;
}

} // namespace

CurlCommandDecodingError::CurlCommandDecodingError(Kind kind, QString path, QString message)
    : kind_(kind), path_(std::move(path)), message_(std::move(message))
{
    what_ = (path_.isEmpty() ? message_ : message_ + QStringLiteral(" (at ") + path_ + QLatin1Char(')')).toStdString();
}

QString rawValue(CurlMethodSource value)
{
    return nameOf(value);
}
QString rawValue(CurlHTTPVersion value)
{
    return nameOf(value);
}
QString rawValue(CurlAddressFamily value)
{
    return nameOf(value);
}
QString rawValue(CurlRedirectSource value)
{
    return nameOf(value);
}
QString rawValue(CurlAuthorization::Kind value)
{
    return nameOf(value);
}
QString rawValue(CurlBodyPart::Kind value)
{
    return nameOf(value);
}

template <class Enum>
std::optional<Enum> enumFromRawValue(const QString& text)
{
    const auto& names = namesOf<Enum>().names;
    for (size_t i = 0; i < names.size(); ++i) {
        if (text == QLatin1String(names[i]))
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

template std::optional<CurlMethodSource> enumFromRawValue<CurlMethodSource>(const QString&);
template std::optional<CurlHTTPVersion> enumFromRawValue<CurlHTTPVersion>(const QString&);
template std::optional<CurlAddressFamily> enumFromRawValue<CurlAddressFamily>(const QString&);
template std::optional<CurlRedirectSource> enumFromRawValue<CurlRedirectSource>(const QString&);
template std::optional<CurlAuthorization::Kind> enumFromRawValue<CurlAuthorization::Kind>(const QString&);
template std::optional<CurlBodyPart::Kind> enumFromRawValue<CurlBodyPart::Kind>(const QString&);

CurlCommand decodeCurlCommand(const QByteArray& json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw CurlCommandDecodingError(
            DecodingKind::dataCorrupted, QString(),
            QStringLiteral("The curl document is not valid JSON: %1").arg(parseError.errorString()));
    if (!document.isObject())
        throw CurlCommandDecodingError(DecodingKind::typeMismatch, QString(),
                                       QStringLiteral("Expected an object at the top of the curl document"));
    const ObjectReader root(document.object(), QString());
    CurlCommand command;
    command.request = decodeRequest(root.object("request"));
    command.options = decodeOptions(root.object("options"));
    return command;
}

CurlCommand parseCurlCommand(const QString& command)
{
    QByteArray utf8 = command.toUtf8();
    // A C string ends at the first NUL: only the text before it is read.
    if (const qsizetype nul = utf8.indexOf('\0'); nul >= 0)
        utf8.truncate(nul);
    const ostra_boxed_str text = EngineError::withUnsafeMutablePointer(
        [&](ostra_error** err) { return ostra_curl_command_to_json(utf8.constData(), err); });
    if (!text.ptr)
        throw CurlCommandDecodingError(DecodingKind::dataCorrupted, QString(),
                                       QStringLiteral("The engine answered no curl document"));
    const QByteArray json(text.ptr, static_cast<qsizetype>(text.len));
    ostra_boxed_str_free(text.ptr, text.len);
    if (!decodeUtf8(json.constData(), json.size()))
        throw CurlCommandDecodingError(DecodingKind::dataCorrupted, QString(),
                                       QStringLiteral("The curl document is not UTF-8 text"));
    return decodeCurlCommand(json);
}

} // namespace vardun
