#include "composer/model/CurlCommandImport.h"

#include "core/flows/PercentEncoding.h"
#include "core/text/CurlCommand.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>

namespace vardun {

namespace {

using Part = CurlBodyPart::Kind;

// The pieces of a data option on their way into the body: the text it adds
// and, when it can stand as form fields, those fields.
struct ImportedDataBodyComponent {
    QString rawValue;
    std::optional<KeyValueItems> formItems;
};

QString trimmedOfSpaceAndLineEnds(const QString& text)
{
    return text.trimmed();
}

std::optional<QString> contentTypeOf(const CurlRequest& request)
{
    for (const auto& header : request.headers) {
        if (header.name.compare(QStringLiteral("Content-Type"), Qt::CaseInsensitive) == 0)
            return header.value;
    }
    return std::nullopt;
}

RequestBody::TextFormat textFormatOf(const CurlRequest& request)
{
    const auto contentType = contentTypeOf(request);
    if (!contentType)
        return RequestBody::TextFormat::raw;
    const QString media = trimmedOfSpaceAndLineEnds(contentType->section(QLatin1Char(';'), 0, 0)).toLower();
    if (media == QStringLiteral("application/json") || media == QStringLiteral("text/json"))
        return RequestBody::TextFormat::json;
    if (media == QStringLiteral("application/xml") || media == QStringLiteral("text/xml"))
        return RequestBody::TextFormat::xml;
    return RequestBody::TextFormat::raw;
}

KeyValueItems formFieldsOf(const QString& value)
{
    KeyValueItems rows;
    for (const QString& piece : value.split(QLatin1Char('&'))) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const QString key = equals < 0 ? piece : piece.left(equals);
        const QString content = equals < 0 ? QString() : piece.mid(equals + 1);
        rows.push_back(
            KeyValueItem::make(formURLEncodedPartPercentDecode(key), formURLEncodedPartPercentDecode(content)));
    }
    return rows;
}

bool rawValuesFormAForm(const CurlRequest& request, const std::vector<ImportedDataBodyComponent>& components)
{
    if (const auto contentType = contentTypeOf(request)) {
        for (const QString& stretch : contentType->split(QLatin1Char(';'))) {
            const QString media = trimmedOfSpaceAndLineEnds(stretch);
            if (!media.isEmpty())
                return media.compare(QStringLiteral("application/x-www-form-urlencoded"), Qt::CaseInsensitive) == 0;
        }
        return false;
    }
    if (request.method.compare(QStringLiteral("HEAD"), Qt::CaseInsensitive) == 0)
        return false;
    return std::all_of(components.begin(), components.end(), [](const auto& c) {
        return c.rawValue.contains(QLatin1Char('=')) || c.rawValue.contains(QLatin1Char('&'));
    });
}

const QString& fileDataMessage()
{
    static const QString message = QStringLiteral("This curl command loads request body data from a file.");
    return message;
}

std::optional<ImportedDataBodyComponent> dataComponent(const CurlBodyPart& part)
{
    const QString& value = part.value();
    switch (part.kind) {
    case Part::data:
    case Part::dataAscii:
        // curl reads these from the named file; the file is not ours to read.
        if (value.startsWith(QLatin1Char('@')))
            throw CurlCommandImportError::unsupportedFeature(fileDataMessage());
        [[fallthrough]];
    case Part::dataRaw:
        return ImportedDataBodyComponent {value, formFieldsOf(value)};
    case Part::dataUrlEncode: {
        // As curl reads it: whichever of "=" and "@" comes first decides,
        // and "name@file" loads the file as surely as "@file" does.
        const qsizetype split = value.indexOf(QRegularExpression(QStringLiteral("[=@]")));
        if (split >= 0 && value.at(split) == QLatin1Char('@'))
            throw CurlCommandImportError::unsupportedFeature(
                QStringLiteral("This curl command loads URL-encoded body data from a file."));
        if (split == 0)
            return ImportedDataBodyComponent {formURLEncodedPartPercentEncode(value.mid(1)), std::nullopt};
        if (split > 0) {
            const QString name = value.left(split);
            const QString content = value.mid(split + 1);
            return ImportedDataBodyComponent {
                name + QLatin1Char('=') + formURLEncodedPartPercentEncode(content),
                KeyValueItems {KeyValueItem::make(formURLEncodedPartPercentDecode(name), content)}};
        }
        return ImportedDataBodyComponent {formURLEncodedPartPercentEncode(value), std::nullopt};
    }
    default:
        break;
    }
    return std::nullopt;
}

std::optional<RequestBody> dataPartsBody(const CurlRequest& request, const std::vector<CurlBodyPart>& parts)
{
    if (parts.empty())
        return std::nullopt;
    std::vector<ImportedDataBodyComponent> components;
    for (const auto& part : parts) {
        auto component = dataComponent(part);
        if (!component)
            return std::nullopt;
        components.push_back(std::move(*component));
    }
    const bool allForms = std::all_of(components.begin(), components.end(),
                                      [](const auto& c) { return c.formItems.has_value(); });
    if (allForms && rawValuesFormAForm(request, components)) {
        KeyValueItems rows;
        for (auto& component : components)
            rows.insert(rows.end(), component.formItems->begin(), component.formItems->end());
        return RequestBody::form(std::move(rows));
    }
    QStringList values;
    for (const auto& component : components)
        values << component.rawValue;
    return RequestBody::text(values.join(QLatin1Char('&')), textFormatOf(request));
}

RequestBody importedBody(const CurlRequest& request)
{
    if (!request.body)
        return {};
    const auto& parts = request.body->parts;
    if (auto body = dataPartsBody(request, parts))
        return std::move(*body);
    if (parts.size() != 1)
        throw CurlCommandImportError::unsupportedFeature(
            QStringLiteral("This curl command combines multiple body formats."));
    const CurlBodyPart& part = parts.front();
    switch (part.kind) {
    case Part::dataBinary:
        if (part.value().startsWith(QLatin1Char('@')))
            throw CurlCommandImportError::unsupportedFeature(fileDataMessage());
        return RequestBody::text(part.value(), textFormatOf(request));
    case Part::json:
        return RequestBody::text(part.value(), RequestBody::TextFormat::json);
    case Part::form:
    case Part::formString:
        throw CurlCommandImportError::unsupportedFeature(
            QStringLiteral("This curl command uses a multipart form body."));
    case Part::uploadFile:
        // A relative path is where curl would have run: here, the current
        // folder.
        return RequestBody::file(QDir::current().absoluteFilePath(part.path()));
    default:
        break;
    }
    throw CurlCommandImportError::unsupportedFeature(
        QStringLiteral("This curl command combines multiple body formats."));
}

KeyValueItems importedHeaders(const CurlRequest& request)
{
    KeyValueItems rows;
    for (const auto& header : request.headers)
        rows.push_back(KeyValueItem::make(header.name, header.value));
    const auto add = [&](const QString& name, const QString& value) {
        for (const auto& row : rows) {
            if (row->key().compare(name, Qt::CaseInsensitive) == 0)
                throw CurlCommandImportError::conflictingHeader(name);
        }
        rows.push_back(KeyValueItem::make(name, value));
    };
    if (request.userAgent)
        add(QStringLiteral("User-Agent"), *request.userAgent);
    if (request.referer)
        add(QStringLiteral("Referer"), *request.referer);
    if (request.cookie)
        add(QStringLiteral("Cookie"), *request.cookie);
    if (request.range)
        add(QStringLiteral("Range"), QStringLiteral("bytes=") + *request.range);
    if (const auto& authorization = request.authorization;
        authorization && authorization->kind == CurlAuthorization::Kind::basic) {
        if (!authorization->userinfo)
            throw CurlCommandImportError::unsupportedFeature(
                QStringLiteral("This curl command uses basic authentication without credentials."));
        add(QStringLiteral("Authorization"),
            QStringLiteral("Basic ") + QString::fromLatin1(authorization->userinfo->toUtf8().toBase64()));
    }
    return rows;
}

} // namespace

CurlCommandImportError CurlCommandImportError::conflictingHeader(const QString& headerName)
{
    return CurlCommandImportError(
        Kind::conflictingHeader,
        QStringLiteral("The `%1` header is already represented elsewhere in this request.").arg(headerName));
}

CurlCommandImportError CurlCommandImportError::unsupportedFeature(const QString& message)
{
    return CurlCommandImportError(Kind::unsupportedFeature, message);
}

void RequestDraft::apply(const CurlRequest& curlRequest)
{
    if (curlRequest.requestTarget)
        throw CurlCommandImportError::unsupportedFeature(
            QStringLiteral("This curl command uses a custom request target."));
    KeyValueItems parameters;
    for (const auto& pair : curlRequest.urlQuery)
        parameters.push_back(KeyValueItem::make(pair.name, pair.value));
    KeyValueItems rows = importedHeaders(curlRequest);
    RequestBody imported = importedBody(curlRequest);

    httpMethod = HTTPMethod::fromText(curlRequest.method);
    baseURL = curlRequest.baseUrl;
    urlParameters = std::move(parameters);
    headers = importableHeaders(rows, imported);
    body = std::move(imported);
}

} // namespace vardun
