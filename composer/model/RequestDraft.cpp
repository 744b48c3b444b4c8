#include "composer/model/RequestDraft.h"

#include "core/flows/Body.h"
#include "core/flows/MIME.h"
#include "core/flows/Message.h"
#include "core/flows/RequestURL.h"
#include "core/handles/ASCIICaseInsensitiveString.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace vardun {

namespace {

KeyValueItems enabledRows(const std::vector<KeyValue>& pairs)
{
    KeyValueItems rows;
    rows.reserve(pairs.size());
    for (const auto& pair : pairs)
        rows.push_back(KeyValueItem::make(pair.key(), pair.value()));
    return rows;
}

std::vector<KeyValue> pairsOf(const KeyValueItems& rows)
{
    std::vector<KeyValue> pairs;
    pairs.reserve(rows.size());
    for (const auto& row : rows)
        pairs.emplace_back(row->key(), row->value());
    return pairs;
}

ResourceType resourceTypeOf(RequestBody::TextFormat format)
{
    switch (format) {
    case RequestBody::TextFormat::json:
        return ResourceType::json;
    case RequestBody::TextFormat::xml:
        return ResourceType::xml;
    case RequestBody::TextFormat::raw:
        break;
    }
    return ResourceType::plaintext;
}

// The text format of a captured body, or none when its text is not to be
// edited as text.
std::optional<RequestBody::TextFormat> capturedTextFormat(const Request& request)
{
    switch (request.textResourceType().value_or(ResourceType::binary)) {
    case ResourceType::json:
        return RequestBody::TextFormat::json;
    case ResourceType::xml:
        return RequestBody::TextFormat::xml;
    case ResourceType::css:
    case ResourceType::eventStream:
    case ResourceType::form:
    case ResourceType::html:
    case ResourceType::javaScript:
    case ResourceType::jsonl:
    case ResourceType::markdown:
    case ResourceType::plaintext:
        return RequestBody::TextFormat::raw;
    default:
        break;
    }
    if (const MIME* mime = request.mime(); mime && mime->topLevelType() == QStringLiteral("text"))
        return RequestBody::TextFormat::raw;
    return std::nullopt;
}

// Line breaks shown as escapes, so that a message about them can be read.
QString visibleBreaks(QString text)
{
    return text.replace(QLatin1Char('\r'), QStringLiteral("\\r"))
        .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
        .replace(QChar(u'\0'), QStringLiteral("\\0"));
}

bool breaksTheLine(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(u'\0'));
}

// A CR or LF would end the header early and start another the user never
// wrote: such a header is refused here, with the row named, before the
// engine refuses the whole call with less to go on.
void checkHeadersFitOnOneLine(const KeyValueItems& headers)
{
    for (const auto& row : headers) {
        if (breaksTheLine(row->key()))
            throw ComposerError(QStringLiteral("Invalid header name"),
                                QStringLiteral("The header name “%1” contains a line break, which cannot be sent.")
                                    .arg(visibleBreaks(row->key())));
        if (breaksTheLine(row->value()))
            throw ComposerError(
                QStringLiteral("Invalid header value"),
                QStringLiteral("The value of the header “%1” contains a line break, which cannot be sent.")
                    .arg(row->key()));
    }
}

// The host and port of a URL as a Host header gives them; empty for no host.
QString authorityOf(const QString& url)
{
    const QUrl parsed(url.trimmed());
    if (parsed.host().isEmpty())
        return {};
    return parsed.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded);
}

} // namespace

// ---- HTTPMethod ------------------------------------------------------------------

HTTPMethod HTTPMethod::fromText(const QString& text)
{
    if (auto known = fromRawValue<KnownMethod>(text))
        return HTTPMethod(*known);
    return HTTPMethod(text);
}

std::optional<KnownMethod> HTTPMethod::known() const
{
    if (const auto* known = std::get_if<KnownMethod>(&method_))
        return *known;
    return std::nullopt;
}

QString HTTPMethod::text() const
{
    if (const auto* known = std::get_if<KnownMethod>(&method_))
        return rawValue(*known);
    return std::get<QString>(method_);
}

ComposerError::ComposerError(QString title, QString details)
    : title_(std::move(title))
    , details_(std::move(details))
    , description_(details_.isEmpty() ? title_ : title_ + QStringLiteral(": ") + details_)
    , what_(description_.toStdString())
{
}

// ---- RequestBody -----------------------------------------------------------------

RequestBody RequestBody::form(KeyValueItems items)
{
    RequestBody body;
    body.payload_ = Form {std::move(items)};
    return body;
}

RequestBody RequestBody::text(QString text, TextFormat format)
{
    RequestBody body;
    body.payload_ = Text {std::move(text), format};
    return body;
}

RequestBody RequestBody::binary(QByteArray data)
{
    RequestBody body;
    body.payload_ = Binary {std::move(data)};
    return body;
}

RequestBody RequestBody::file(QString path)
{
    RequestBody body;
    body.payload_ = File {std::move(path)};
    return body;
}

RequestBody RequestBody::fromRequest(const Request& request)
{
    const Body& captured = request.body();
    if (!request.canHaveBody() || captured.isEmpty())
        return {};
    if (request.resourceType() == ResourceType::form) {
        if (auto fields = captured.asForm())
            return form(enabledRows(*fields));
    }
    const auto bytes = captured.contentsNoCopy();
    if (const auto text = captured.utf8String()) {
        if (const auto format = capturedTextFormat(request))
            return RequestBody::text(*text, *format);
    }
    if (bytes && !bytes->view().isEmpty())
        return binary(bytes->toByteArray());
    return {};
}

const KeyValueItems& RequestBody::formItems() const
{
    static const KeyValueItems none;
    const auto* form = std::get_if<Form>(&payload_);
    return form ? form->items : none;
}

QString RequestBody::textValue() const
{
    const auto* text = std::get_if<Text>(&payload_);
    return text ? text->text : QString();
}

RequestBody::TextFormat RequestBody::textFormat() const
{
    const auto* text = std::get_if<Text>(&payload_);
    return text ? text->format : TextFormat::raw;
}

QByteArray RequestBody::data() const
{
    const auto* binary = std::get_if<Binary>(&payload_);
    return binary ? binary->data : QByteArray();
}

QString RequestBody::filePath() const
{
    const auto* file = std::get_if<File>(&payload_);
    return file ? file->path : QString();
}

bool RequestBody::hasContent() const
{
    switch (kind()) {
    case Kind::form:
        return anyHasContent(formItems());
    case Kind::text:
        return !textValue().isEmpty();
    case Kind::binary:
        return !data().isEmpty();
    case Kind::file:
        return true;
    case Kind::none:
        break;
    }
    return false;
}

RequestBody RequestBody::deepCopy() const
{
    if (kind() != Kind::form)
        return *this;
    KeyValueItems copies;
    for (const auto& item : formItems())
        copies.push_back(item->copy());
    return form(std::move(copies));
}

void RequestBody::addPayload(HTTPCall& call) const
{
    switch (kind()) {
    case Kind::form: {
        std::vector<KeyValue> fields;
        for (const auto& item : formItems()) {
            if (item->isEnabled())
                fields.emplace_back(item->key(), item->value());
        }
        if (!fields.empty())
            call.formPayload(fields);
        break;
    }
    case Kind::text:
        call.textPayload(textValue(), resourceTypeOf(textFormat()));
        break;
    case Kind::binary:
        call.binaryPayload(data());
        break;
    case Kind::file:
        call.filePayload(filePath());
        break;
    case Kind::none:
        break;
    }
}

QString RequestBody::description() const
{
    switch (kind()) {
    case Kind::form: {
        QStringList rows;
        for (const auto& item : formItems())
            rows << item->description();
        return QStringLiteral("form([%1])").arg(rows.join(QStringLiteral(", ")));
    }
    case Kind::text:
        return QStringLiteral("text(%1, %2)").arg(textValue(), rawValue(textFormat()));
    case Kind::binary:
        return QStringLiteral("binary(%1 bytes)").arg(data().size());
    case Kind::file:
        return QStringLiteral("file(%1)").arg(filePath());
    case Kind::none:
        break;
    }
    return QStringLiteral("none");
}

bool RequestBody::sameContents(const RequestBody& other) const
{
    if (kind() != other.kind())
        return false;
    switch (kind()) {
    case Kind::form:
        return std::equal(formItems().begin(), formItems().end(), other.formItems().begin(), other.formItems().end(),
                          [](const auto& a, const auto& b) {
                              return a->key() == b->key() && a->value() == b->value()
                                     && a->isEnabled() == b->isEnabled();
                          });
    case Kind::text:
        return textValue() == other.textValue() && textFormat() == other.textFormat();
    case Kind::binary:
        return data() == other.data();
    case Kind::file:
        return filePath() == other.filePath();
    case Kind::none:
        break;
    }
    return true;
}

KeyValueItems importableHeaders(const KeyValueItems& headers, const RequestBody& body)
{
    static const QSet<QString> hopByHop {QStringLiteral("connection"),
                                         QStringLiteral("content-length"),
                                         QStringLiteral("keep-alive"),
                                         QStringLiteral("proxy-connection"),
                                         QStringLiteral("te"),
                                         QStringLiteral("trailer"),
                                         QStringLiteral("transfer-encoding"),
                                         QStringLiteral("upgrade")};
    // The engine decodes a captured body before the draft sees it; only bytes
    // taken as they are keep their coding.
    const bool keepsCoding = body.kind() == RequestBody::Kind::binary || body.kind() == RequestBody::Kind::file;
    KeyValueItems kept;
    for (const auto& row : headers) {
        const QString name = row->key().toLower();
        if (hopByHop.contains(name))
            continue;
        if (name == QStringLiteral("content-encoding") && !keepsCoding)
            continue;
        kept.push_back(row);
    }
    return kept;
}

// ---- RequestDraft ----------------------------------------------------------------

RequestDraft::RequestDraft() : options_(std::make_unique<RequestOptions>()) {}

RequestDraft::RequestDraft(const Request& request) : RequestDraft()
{
    httpMethod = HTTPMethod::fromText(request.method());
    if (const auto& url = request.url()) {
        baseURL = url->stringWithoutQuery();
        urlParameters = enabledRows(url->queryPairs());
    }
    CapturedRequestHandover handover = handOver(request);
    bodyRefusal_ = std::move(handover.refusal);
    if (!bodyRefusal_)
        body = RequestBody::fromRequest(request);
    headers = enabledRows(handover.headers);
    capturedAuthority_ = authorityOf(baseURL);
    switch (request.httpVersion()) {
    case HTTPVersion::http10:
        options_->setHTTPVersion(RequestHTTPVersion::http10);
        break;
    case HTTPVersion::http11:
        options_->setHTTPVersion(RequestHTTPVersion::http11);
        break;
    case HTTPVersion::http2:
        options_->setHTTPVersion(RequestHTTPVersion::http2);
        break;
    case HTTPVersion::http3:
        options_->setHTTPVersion(RequestHTTPVersion::automatic);
        break;
    }
}

bool RequestDraft::hasContent() const
{
    return httpMethod.text() != QStringLiteral("GET") || !baseURL.isEmpty() || anyHasContent(urlParameters)
           || anyHasContent(headers) || body.hasContent();
}

std::shared_ptr<HTTPCall> RequestDraft::buildHTTPCall() const
{
    checkHeadersFitOnOneLine(headers);
    if (bodyRefusal_ && body.kind() == RequestBody::Kind::none)
        throw ComposerError(*bodyRefusal_);
    std::vector<KeyValue> sentHeaders = pairsOf(headers);
    // A Host header the user left as captured names the captured host; the
    // request goes where the URL says now.
    const QString authority = authorityOf(baseURL);
    if (!capturedAuthority_.isEmpty() && !authority.isEmpty()
        && authority.compare(capturedAuthority_, Qt::CaseInsensitive) != 0) {
        for (auto& header : sentHeaders) {
            if (asciiCaseInsensitiveEquals(header.key(), QStringLiteral("host"))
                && header.value().trimmed().compare(capturedAuthority_, Qt::CaseInsensitive) == 0)
                header = KeyValue(header.key(), authority);
        }
    }
    auto call = HTTPCall::make();
    call->method(httpMethod.text()).url(baseURL).urlParams(pairsOf(urlParameters)).headers(sentHeaders);
    body.deepCopy().addPayload(*call);
    const RequestOptions& o = *options_;
    call->addDefaultUserAgent(o.addDefaultUserAgent())
        .followRedirects(o.followRedirects())
        .validateTLS(o.validateTLSCertificates())
        .timeout(o.timeoutInSeconds().value_or(0));
    switch (o.httpVersion()) {
    case RequestHTTPVersion::automatic:
        break;
    case RequestHTTPVersion::http10:
        call->version(HTTPCallVersion::http10);
        break;
    case RequestHTTPVersion::http11:
        call->version(HTTPCallVersion::http11);
        break;
    case RequestHTTPVersion::http2:
        call->version(HTTPCallVersion::http2);
        break;
    }
    return call;
}

std::shared_ptr<HTTPCall> RequestDraft::makeHTTPCall(HTTPCall::CompletionHandler completion) const
{
    auto call = buildHTTPCall();
    call->send(std::move(completion));
    return call;
}

QString RequestDraft::description() const
{
    QStringList lines {QStringLiteral("HTTP Method: ") + httpMethod.text(), QStringLiteral("Base URL: ") + baseURL};
    const auto list = [&](const QString& title, const KeyValueItems& rows) {
        if (rows.empty())
            return;
        lines << title;
        for (const auto& row : rows)
            lines << QStringLiteral("  - ") + row->description();
    };
    list(QStringLiteral("URL Parameters:"), urlParameters);
    list(QStringLiteral("Headers:"), headers);
    lines << QStringLiteral("Body: ") + body.description();
    return lines.join(QLatin1Char('\n'));
}

} // namespace vardun
