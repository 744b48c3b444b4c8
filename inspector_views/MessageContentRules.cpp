#include "inspector_views/MessageContentRules.h"

#include "core/flows/Message.h"
#include "core/text/BodySizeLimit.h"
#include "foundation/settings_keys/Keys.h"

namespace vardun {

QStringList bodyDecodingNotes(const Message& message, bool aboutText)
{
    QStringList lines;
    const Body& body = message.body();
    const Body::DecodingIssues decoding = body.decodingIssues();
    if (decoding.contentDecodingFailed) {
        lines << QStringLiteral(
                     "The body could not be decoded from its Content-Encoding “%1”; it is shown as received.")
                     .arg(message.contentEncoding().value_or(QString()));
    }
    if (aboutText && decoding.unknownCharset) {
        const MIME* mime = message.mime();
        const QString charset = mime ? mime->parameter(QStringLiteral("charset")).value_or(QString()) : QString();
        lines << QStringLiteral("The charset “%1” is unknown; the body is read as UTF-8.").arg(charset);
    }
    if (body.isTruncated())
        lines << bodyNotWholeNote(message);
    return lines;
}

QString bodyNotWholeNote(const Message& message)
{
    const Body& body = message.body();
    if (!body.isTruncated())
        return {};
    // Copy as cURL and Repeat refuse such a request in the same words.
    const bool request = dynamic_cast<const Request*>(&message) != nullptr;
    if (message.bodyLeftOutByFile()) {
        return request ? QStringLiteral("The request body is not in the file this request came from.")
                       : QStringLiteral("The response body is not in the file this response came from.");
    }
    if (message.bodyPartlyInFile()) {
        return request ? QStringLiteral("Only part of the request body is in the file this request came from.")
                       : QStringLiteral("Only part of the response body is in the file this response came from.");
    }
    // A cut body keeps exactly as many bytes as the limit in force then.
    return QStringLiteral("Only the first %1 of the body were recorded (the body record limit).")
        .arg(bodySizeLimitName(body.length()));
}

TextFormattingOptions viewerTextFormattingOptions()
{
    TextFormattingOptions options;
    options.useTabs = Keys::viewerIndentStyle().get() == IndentStyle::tab;
    options.indentWidth = Keys::viewerIndentWidth().get().intValue;
    options.lineWidth = 120;
    return options;
}

} // namespace vardun
