#include "core/text/SuggestedFilename.h"

#include "core/flows/Message.h"
#include "core/flows/RequestURL.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <vector>

namespace vardun::SuggestedFilename {

namespace {

constexpr qsizetype kHeadCharacters = 62;
constexpr qsizetype kTailCharacters = 63;
const QString kEllipsis = QStringLiteral("...");

// Grapheme cluster boundaries of `text`, 0 and size() included.
std::vector<qsizetype> graphemeBoundaries(const QString& text)
{
    std::vector<qsizetype> bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    bounds.push_back(0);
    while (finder.toNextBoundary() > 0)
        bounds.push_back(finder.position());
    if (bounds.back() != text.size())
        bounds.push_back(text.size());
    return bounds;
}

qsizetype utf8Size(QStringView text)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80)
            n += 1;
        else if (c < 0x800)
            n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            n += 4;
            ++i;
        } else
            n += 3; // lone surrogates are written as U+FFFD
    }
    return n;
}

// The longest run of whole characters from the front (or the back) of
// `text` that fits in `budget` UTF-8 bytes. A single character larger than
// the budget (a long run of combining marks) is cut at code points instead.
QString fittingPart(const QString& text, const std::vector<qsizetype>& bounds, qsizetype budget, bool fromFront)
{
    const size_t count = bounds.size() - 1;
    qsizetype used = 0;
    size_t taken = 0;
    for (; taken < count; ++taken) {
        const size_t k = fromFront ? taken : count - 1 - taken;
        const qsizetype size = utf8Size(QStringView(text).mid(bounds[k], bounds[k + 1] - bounds[k]));
        if (used + size > budget)
            break;
        used += size;
    }
    if (taken > 0 || count == 0) {
        return fromFront ? text.left(bounds[taken]) : text.mid(bounds[count - taken]);
    }
    // Code points of the one oversized character.
    const QList<uint> ucs4 = fromFront ? text.left(bounds[1]).toUcs4() : text.mid(bounds[count - 1]).toUcs4();
    QList<uint> kept;
    for (qsizetype i = 0; i < ucs4.size(); ++i) {
        const uint cp = fromFront ? ucs4[i] : ucs4[ucs4.size() - 1 - i];
        const qsizetype size = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (used + size > budget)
            break;
        used += size;
        if (fromFront)
            kept.append(cp);
        else
            kept.prepend(cp);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

// Control characters (C0, DEL, C1) go; path separators become "_".
QString stripped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            continue;
        out.append(u == u'/' || u == u'\\' ? QChar(u'_') : c);
    }
    return out;
}

bool isUnusable(const QString& name)
{
    return name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..");
}

// The end of every rule: safe characters, the limits, and no name when
// nothing usable is left.
std::optional<QString> finished(const QString& base, const std::optional<QString>& ext)
{
    std::optional<QString> safeExt;
    if (ext)
        safeExt = stripped(*ext);
    const QString name = limited(stripped(base), safeExt);
    if (isUnusable(name))
        return std::nullopt;
    return name;
}

QString lastPathComponent(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == u'/')
        --end;
    if (end == 0)
        return path.isEmpty() ? QString() : QStringLiteral("/");
    const qsizetype start = path.lastIndexOf(u'/', end - 1) + 1;
    return path.mid(start, end - start);
}

// Splits at ";" outside quoted strings; inside them a backslash takes the
// next character along, whatever it is.
QStringList dispositionSegments(const QString& value)
{
    QStringList segments;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (quoted) {
            current.append(c);
            if (c == u'\\') {
                if (i + 1 < value.size())
                    current.append(value[++i]);
            } else if (c == u'"') {
                quoted = false;
            }
        } else if (c == u'"') {
            current.append(c);
            quoted = true;
        } else if (c == u';') {
            segments.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    segments.append(current);
    return segments;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<QByteArray> percentDecoded(const QString& text)
{
    const QByteArray in = text.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.append(in[i]);
            continue;
        }
        if (i + 2 >= in.size())
            return std::nullopt;
        const int hi = hexValue(in[i + 1]);
        const int lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out.append(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

// charset'language'encoded
std::optional<QString> decodedExtendedValue(const QString& value)
{
    const qsizetype first = value.indexOf(u'\'');
    if (first < 0)
        return std::nullopt;
    const qsizetype second = value.indexOf(u'\'', first + 1);
    if (second < 0)
        return std::nullopt;
    const QString charset = value.left(first).trimmed().toLower();
    if (charset.isEmpty())
        return std::nullopt;
    const auto bytes = percentDecoded(value.mid(second + 1));
    if (!bytes)
        return std::nullopt;
    if (charset == QLatin1String("utf-8")) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(*bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    if (charset == QLatin1String("iso-8859-1") || charset == QLatin1String("latin1")
        || charset == QLatin1String("latin-1"))
        return QString::fromLatin1(*bytes);
    return std::nullopt;
}

QString unquoted(const QString& value)
{
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"'))
        return value;
    QString out;
    bool escaped = false;
    for (qsizetype i = 1; i < value.size() - 1; ++i) {
        const QChar c = value[i];
        if (!escaped && c == u'\\') {
            escaped = true;
            continue;
        }
        escaped = false;
        out.append(c);
    }
    return out;
}

// The path's non-empty segments joined with "_", ":" as "_".
QString joinedPath(const QString& path)
{
    return path.split(u'/', Qt::SkipEmptyParts).join(u'_').replace(u':', u'_');
}

// host:port with "." and ":" as "_"; absent when there is no host.
std::optional<QString> joinedHostPort(const std::optional<QString>& hostPort)
{
    if (!hostPort || hostPort->isEmpty())
        return std::nullopt;
    QString text = *hostPort;
    return text.replace(u'.', u'_').replace(u':', u'_');
}

std::optional<QString> nameFromRequestURL(const QString& method, const RequestURL& url,
                                          const std::optional<QString>& mimeExtension)
{
    const QString methodPart = QString(method).replace(u':', u'_');
    const QString& path = url.path();
    QString location;
    if (!path.isEmpty() && path != QLatin1String("/") && path != QLatin1String("*")) {
        location = joinedPath(path);
    } else {
        auto host = joinedHostPort(url.hostPort());
        if (!host)
            return std::nullopt;
        location = *host;
    }
    QString name;
    if (methodPart.isEmpty())
        name = location;
    else if (location.isEmpty())
        name = methodPart;
    else
        name = methodPart + QLatin1Char('_') + location;
    name = stripped(name);
    if (name.isEmpty())
        return std::nullopt;
    if (auto ext = pathExtension(name); ext && !ext->isEmpty())
        return finished(name, std::nullopt);
    return finished(name, mimeExtension);
}

} // namespace

QString limited(const QString& base, const std::optional<QString>& ext)
{
    QString name = base;
    if (ext)
        name += QLatin1Char('.') + *ext;

    const auto bounds = graphemeBoundaries(name);
    const auto characters = static_cast<qsizetype>(bounds.size()) - 1;
    // The parts kept around the ellipsis: the whole name while it is short
    // enough in characters.
    QString head = name;
    QString tail = name;
    if (characters > maximumCharacters) {
        head = name.left(bounds[kHeadCharacters]);
        tail = name.mid(bounds[static_cast<size_t>(characters - kTailCharacters)]);
        name = head + kEllipsis + tail;
    }
    if (utf8Size(name) <= maximumUtf8Bytes)
        return name;
    // Still too long for the file system (wide characters): the same cut,
    // measured in bytes, each side taken from its own part so that the
    // ellipsis appears once.
    const qsizetype budget = maximumUtf8Bytes - kEllipsis.size();
    const QString front = fittingPart(head, graphemeBoundaries(head), budget / 2, true);
    const QString back = fittingPart(tail, graphemeBoundaries(tail), budget - utf8Size(front), false);
    return front + kEllipsis + back;
}

std::optional<QString> contentDispositionFilename(const std::optional<QString>& headerValue)
{
    if (!headerValue)
        return std::nullopt;
    const QStringList segments = dispositionSegments(*headerValue);
    if (segments.size() < 2)
        return std::nullopt;
    std::optional<QString> extended;
    std::optional<QString> plain;
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QString& segment = segments[i];
        const qsizetype eq = segment.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString name = segment.left(eq).trimmed().toLower();
        const QString value = segment.mid(eq + 1).trimmed();
        if (name == QLatin1String("filename*")) {
            if (!extended)
                extended = decodedExtendedValue(value);
        } else if (name == QLatin1String("filename")) {
            if (!plain)
                plain = unquoted(value);
        }
    }
    if (extended && !extended->isEmpty())
        return extended;
    if (plain && !plain->isEmpty())
        return plain;
    return std::nullopt;
}

std::optional<QString> sanitized(const QString& declared)
{
    QString text;
    text.reserve(declared.size());
    for (QChar c : declared) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            continue;
        text.append(c);
    }
    text.replace(u'\\', u'/');
    QString component = lastPathComponent(text).replace(u':', u'_');
    if (isUnusable(component) || component == QLatin1String("/"))
        return std::nullopt;
    const auto ext = pathExtension(component);
    if (!ext)
        return finished(component, std::nullopt);
    const QString base = component.left(component.size() - ext->size() - 1);
    return finished(base, ext->isEmpty() ? std::nullopt : ext);
}

std::optional<QString> pathExtension(const QString& name)
{
    const QString component = lastPathComponent(name);
    const qsizetype dot = component.lastIndexOf(u'.');
    if (dot <= 0)
        return std::nullopt;
    return component.mid(dot + 1);
}

QString forRequest(const Request& request)
{
    if (auto declared = contentDispositionFilename(request.firstHeaderValue(QStringLiteral("Content-Disposition")))) {
        if (auto name = sanitized(*declared))
            return *name;
    }
    const auto mimeExtension = request.mimeDerivedFileExtension();
    if (const auto& url = request.url()) {
        if (auto name = nameFromRequestURL(request.method(), *url, mimeExtension))
            return *name;
    }
    return finished(QStringLiteral("Request"), mimeExtension).value_or(QStringLiteral("Request"));
}

std::optional<QString> forResponse(const RequestURL& requestURL, const std::optional<QString>& mimeExtension)
{
    const auto filename = requestURL.filename();
    const auto urlExtension = requestURL.pathExtension();
    if (filename && !filename->isEmpty() && urlExtension && !urlExtension->isEmpty())
        return sanitized(*filename);

    QString name;
    if (requestURL.path() != QLatin1String("/")) {
        name = joinedPath(requestURL.path());
    } else {
        auto host = joinedHostPort(requestURL.hostPort());
        if (!host)
            return std::nullopt;
        name = *host;
    }
    if (stripped(name).isEmpty())
        return std::nullopt;
    return finished(name, mimeExtension);
}

} // namespace vardun::SuggestedFilename
