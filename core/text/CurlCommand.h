#pragma once

// A pasted curl command line, read by the engine and decoded from the JSON
// document it answers. The records are plain values, built only by decoding.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace vardun {

struct CurlNameValue {
    QString name;
    QString value;
    friend bool operator==(const CurlNameValue&, const CurlNameValue&) = default;
};

enum class CurlMethodSource {
    implicit,
    requestOption,
    headOption,
    getOption,
    dataOption,
    jsonOption,
    formOption,
    uploadFileOption,
};
enum class CurlHTTPVersion { http10, http11, http2 };
enum class CurlAddressFamily { ipv4, ipv6 };
enum class CurlRedirectSource { locationOption, followOption };

// Credentials of --user with their scheme; no userinfo: the scheme alone.
struct CurlAuthorization {
    enum class Kind { basic, digest };

    static CurlAuthorization basic(std::optional<QString> userinfo) { return {Kind::basic, std::move(userinfo)}; }
    static CurlAuthorization digest(std::optional<QString> userinfo) { return {Kind::digest, std::move(userinfo)}; }

    Kind kind = Kind::basic;
    std::optional<QString> userinfo;
    friend bool operator==(const CurlAuthorization&, const CurlAuthorization&) = default;
};

// One body option with its argument as written (a file named with "@" is
// not read); the path for --upload-file.
struct CurlBodyPart {
    enum class Kind { data, dataAscii, dataBinary, dataRaw, dataUrlEncode, json, form, formString, uploadFile };

    Kind kind = Kind::data;
    QString text;

    const QString& value() const { return text; }
    const QString& path() const { return text; }
    friend bool operator==(const CurlBodyPart&, const CurlBodyPart&) = default;
};

struct CurlBody {
    bool formEscape = false;
    std::vector<CurlBodyPart> parts;
    friend bool operator==(const CurlBody&, const CurlBody&) = default;
};

struct CurlRequest {
    QString url;
    QString baseUrl;
    std::vector<CurlNameValue> urlQuery;
    std::optional<QString> requestTarget;
    std::optional<CurlHTTPVersion> httpVersion;
    QString method;
    CurlMethodSource methodSource = CurlMethodSource::implicit;
    std::vector<CurlNameValue> headers;
    std::optional<QString> range;
    std::optional<CurlAuthorization> authorization;
    std::optional<QString> userAgent;
    std::optional<QString> referer;
    std::optional<QString> cookie;
    std::optional<CurlBody> body;
    friend bool operator==(const CurlRequest&, const CurlRequest&) = default;
};

struct CurlRedirectPolicy {
    bool enabled = false;
    std::optional<CurlRedirectSource> source;
    std::optional<uint32_t> maxRedirects;
    friend bool operator==(const CurlRedirectPolicy&, const CurlRedirectPolicy&) = default;
};

struct CurlResolveEntry {
    QString host;
    QString port;
    std::vector<QString> addresses;
    friend bool operator==(const CurlResolveEntry&, const CurlResolveEntry&) = default;
};

// Seconds as written.
struct CurlTimeouts {
    std::optional<QString> connectTimeout;
    std::optional<QString> maxTime;
    std::optional<QString> expect100Timeout;
    friend bool operator==(const CurlTimeouts&, const CurlTimeouts&) = default;
};

struct CurlProxy {
    std::optional<QString> url;
    std::optional<QString> noProxy;
    friend bool operator==(const CurlProxy&, const CurlProxy&) = default;
};

struct CurlCommandOptions {
    std::optional<CurlAddressFamily> addressFamily;
    std::vector<CurlResolveEntry> resolve;
    CurlRedirectPolicy redirect;
    bool compressed = false;
    bool insecure = false;
    CurlTimeouts timeouts;
    CurlProxy proxy;
    friend bool operator==(const CurlCommandOptions&, const CurlCommandOptions&) = default;
};

struct CurlCommand {
    CurlRequest request;
    CurlCommandOptions options;
    friend bool operator==(const CurlCommand&, const CurlCommand&) = default;
};

// The document does not match the records. `path` names where ("request.
// headers[1].value"); the message says what was wrong there.
class CurlCommandDecodingError : public std::exception {
public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted };

    CurlCommandDecodingError(Kind kind, QString path, QString message);

    Kind kind() const { return kind_; }
    const QString& path() const { return path_; }
    const QString& message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    Kind kind_;
    QString path_;
    QString message_;
    std::string what_;
};

// The enumerations' strings in the document, and back (nothing for any
// other string; letter case counts).
QString rawValue(CurlMethodSource value);
QString rawValue(CurlHTTPVersion value);
QString rawValue(CurlAddressFamily value);
QString rawValue(CurlRedirectSource value);
QString rawValue(CurlAuthorization::Kind value);
QString rawValue(CurlBodyPart::Kind value);
template <class Enum>
std::optional<Enum> enumFromRawValue(const QString& text);

// Reads the command line with the engine. Throws EngineError when the
// engine refuses it (its message is what the user is shown) and
// CurlCommandDecodingError when the document does not match. Text after an
// embedded NUL is not passed on.
CurlCommand parseCurlCommand(const QString& command);

// The decoding step alone: unknown keys are ignored; a required key that is
// absent, null or of another JSON type fails, as does an enumeration string
// that is not one of the listed ones; nothing is filled in by default.
CurlCommand decodeCurlCommand(const QByteArray& json);

} // namespace vardun
