#pragma once

#include "composer/model/KeyValueItem.h"
#include "composer/model/RequestOptions.h"
#include "core/services/HTTPCall.h"
#include "foundation/alerts/ErrorDescription.h"
#include "foundation/settings_keys/RawValueEnum.h"

#include <QByteArray>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace vardun {

class Request;
struct CurlRequest;

// The methods the method menu offers, in its order.
enum class KnownMethod { GET, QUERY, POST, PUT, HEAD, PATCH, DELETE, OPTIONS };

template <>
struct RawValues<KnownMethod> {
    static constexpr std::array<std::pair<KnownMethod, const char*>, 8> cases {{
        {KnownMethod::GET, "GET"},
        {KnownMethod::QUERY, "QUERY"},
        {KnownMethod::POST, "POST"},
        {KnownMethod::PUT, "PUT"},
        {KnownMethod::HEAD, "HEAD"},
        {KnownMethod::PATCH, "PATCH"},
        {KnownMethod::DELETE, "DELETE"},
        {KnownMethod::OPTIONS, "OPTIONS"},
    }};
};

// A known method, or any other text kept as written ("get" is not GET).
class HTTPMethod {
public:
    HTTPMethod(KnownMethod known) : method_(known) {}
    static HTTPMethod fromText(const QString& text);

    std::optional<KnownMethod> known() const;
    bool isCustom() const { return !known(); }
    QString text() const;

    friend bool operator==(const HTTPMethod&, const HTTPMethod&) = default;

private:
    explicit HTTPMethod(QString custom) : method_(std::move(custom)) {}
    std::variant<KnownMethod, QString> method_;
};

// A refusal the user reads: a title, and details when it has any.
class ComposerError : public std::exception, public DescribedError {
public:
    explicit ComposerError(QString title, QString details = {});
    const QString& title() const { return title_; }
    const QString& details() const { return details_; }
    // Title and details as one line, for logs.
    const QString& description() const { return description_; }
    QString errorDescription() const override { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString title_;
    QString details_;
    QString description_;
    std::string what_;
};

// A draft's body: one of five kinds.
class RequestBody {
public:
    enum class Kind { form, text, binary, file, none };
    enum class TextFormat { raw, json, xml };

    RequestBody() = default;
    static RequestBody form(KeyValueItems items);
    static RequestBody text(QString text, TextFormat format);
    static RequestBody binary(QByteArray data);
    // A file whose contents, as they are when the call goes, are the body.
    static RequestBody file(QString path);
    // The body of a captured request as the composer edits it.
    static RequestBody fromRequest(const Request& request);

    Kind kind() const { return static_cast<Kind>(payload_.index()); }
    // Each empty, or the default format, for another kind.
    const KeyValueItems& formItems() const;
    QString textValue() const;
    TextFormat textFormat() const;
    QByteArray data() const;
    QString filePath() const;

    bool hasContent() const;
    // Form rows copied (new ids): an editor's rows never are the draft's.
    RequestBody deepCopy() const;
    // Sets the call's payload; none for an empty binary body or a form with
    // no row switched on.
    void addPayload(HTTPCall& call) const;
    QString description() const;

    // Same kind and contents; form rows by key, value and switch.
    bool sameContents(const RequestBody& other) const;

private:
    struct Form {
        KeyValueItems items;
    };
    struct Text {
        QString text;
        TextFormat format = TextFormat::raw;
    };
    struct Binary {
        QByteArray data;
    };
    struct File {
        QString path;
    };
    // In the order of Kind.
    std::variant<Form, Text, Binary, File, std::monostate> payload_ {std::monostate {}};
};

template <>
struct RawValues<RequestBody::TextFormat> {
    static constexpr std::array<std::pair<RequestBody::TextFormat, const char*>, 3> cases {{
        {RequestBody::TextFormat::raw, "Raw"},
        {RequestBody::TextFormat::json, "JSON"},
        {RequestBody::TextFormat::xml, "XML"},
    }};
};

// The rows of a pasted command's headers that a draft keeps: those of one
// hop go (the engine frames the message anew), and Content-Encoding stays
// only with a body sent as bytes, taken as they are. The same row objects,
// in order. (A captured request hands over what handOver() gives.)
KeyValueItems importableHeaders(const KeyValueItems& headers, const RequestBody& body);

// The request one composer window edits: the empty draft, or one repeating a
// captured request or a pasted curl command. Main thread only.
class RequestDraft {
public:
    RequestDraft();
    explicit RequestDraft(const Request& request);
    RequestDraft(const RequestDraft&) = delete;
    RequestDraft& operator=(const RequestDraft&) = delete;

    HTTPMethod httpMethod {KnownMethod::GET};
    // The URL without its query, as the user wrote it.
    QString baseURL;
    KeyValueItems urlParameters;
    KeyValueItems headers;
    RequestBody body;

    RequestOptions& options() const { return *options_; }

    // Whether closing the window would lose something the user entered.
    bool hasContent() const;

    // Builds the call from what the editors committed and sends it; the
    // completion runs on the main loop. Throws ComposerError for a header
    // that cannot go on the wire, the engine's EngineError when it refuses.
    std::shared_ptr<HTTPCall> makeHTTPCall(HTTPCall::CompletionHandler completion) const;
    // The call makeHTTPCall sends, built but not sent.
    std::shared_ptr<HTTPCall> buildHTTPCall() const;

    // Replaces the method, URL, parameters, headers and body with a pasted
    // command's (the options stay); throws CurlCommandImportError and then
    // changes nothing.
    void apply(const CurlRequest& curlRequest);

    QString description() const;

private:
    std::unique_ptr<RequestOptions> options_;
    // Why the captured body was not handed over; sending refuses until the
    // draft has a body of the user's.
    std::optional<QString> bodyRefusal_;
    // The authority of the captured URL: a Host header still saying it
    // follows the URL to another host.
    QString capturedAuthority_;
};

} // namespace vardun
