#include "platform/RecentlyUsedList.h"

#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace vardun::platform {

namespace {

const QString kBookmarkNamespace = QStringLiteral("http://www.freedesktop.org/standards/desktop-bookmarks");
const QString kMimeNamespace = QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info");
const QString kMetadataOwner = QStringLiteral("http://freedesktop.org");

QString xbelTimestamp(const QDateTime& when)
{
    return when.toUTC().toString(Qt::ISODateWithMs);
}

// The local file of a bookmark's href; empty for any other URI.
QString xbelLocalPath(const QString& href)
{
    const QUrl url(href);
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

// When an application last used the file: "modified" (ISO 8601) since the
// format's revision, "timestamp" (seconds since 1970) before it.
QDateTime xbelApplicationTime(const QString& modified, const QString& timestamp)
{
    if (!modified.isEmpty())
        return QDateTime::fromString(modified, Qt::ISODateWithMs);
    bool ok = false;
    const qint64 seconds = timestamp.toLongLong(&ok);
    return ok ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC) : QDateTime();
}

} // namespace

QString RecentlyUsedList::Node::attribute(const QString& attributeName) const
{
    for (const auto& [name, value] : attributes) {
        if (name == attributeName)
            return value;
    }
    return {};
}

void RecentlyUsedList::Node::setAttribute(const QString& attributeName, const QString& value)
{
    for (auto& [name, existing] : attributes) {
        if (name == attributeName) {
            existing = value;
            return;
        }
    }
    attributes.emplace_back(attributeName, value);
}

void RecentlyUsedList::Node::removeAttribute(const QString& attributeName)
{
    std::erase_if(attributes, [&](const auto& attribute) { return attribute.first == attributeName; });
}

RecentlyUsedList::Node* RecentlyUsedList::Node::child(const QString& elementName)
{
    for (Node& node : children) {
        if (node.kind == Kind::element && node.name == elementName)
            return &node;
    }
    return nullptr;
}

const RecentlyUsedList::Node* RecentlyUsedList::Node::child(const QString& elementName) const
{
    return const_cast<Node*>(this)->child(elementName);
}

RecentlyUsedList::Node& RecentlyUsedList::Node::appendElement(const QString& elementName)
{
    Node node;
    node.name = elementName;
    children.push_back(std::move(node));
    return children.back();
}

RecentlyUsedList::RecentlyUsedList()
{
    root_.name = QStringLiteral("xbel");
    root_.setAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    bindPrefixes();
}

std::optional<RecentlyUsedList> RecentlyUsedList::parse(const QByteArray& xml)
{
    RecentlyUsedList list;
    list.root_ = {};
    // Prefixes are kept as written: the names compare as the text says.
    QXmlStreamReader reader(xml);
    reader.setNamespaceProcessing(false);
    std::vector<Node*> open;
    bool rootSeen = false;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            list.doctype_ = reader.text().toString();
            break;
        case QXmlStreamReader::StartElement: {
            Node node;
            node.name = reader.qualifiedName().toString();
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                node.attributes.emplace_back(attribute.qualifiedName().toString(), attribute.value().toString());
            if (open.empty()) {
                if (rootSeen)
                    return std::nullopt;
                rootSeen = true;
                list.root_ = std::move(node);
                open.push_back(&list.root_);
            } else {
                open.back()->children.push_back(std::move(node));
                open.push_back(&open.back()->children.back());
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // The layout between elements is written anew.
            if (!open.empty() && !reader.isWhitespace())
                open.back()->children.push_back({Node::Kind::text, {}, {}, reader.text().toString(), {}});
            break;
        case QXmlStreamReader::Comment: {
            Node comment {Node::Kind::comment, {}, {}, reader.text().toString(), {}};
            (open.empty() ? list.prolog_ : open.back()->children).push_back(std::move(comment));
            break;
        }
        case QXmlStreamReader::ProcessingInstruction: {
            Node instruction {Node::Kind::instruction,
                              reader.processingInstructionTarget().toString(),
                              {},
                              reader.processingInstructionData().toString(),
                              {}};
            (open.empty() ? list.prolog_ : open.back()->children).push_back(std::move(instruction));
            break;
        }
        default:
            break;
        }
    }
    if (reader.hasError() || !rootSeen || list.root_.name != QLatin1String("xbel"))
        return std::nullopt;
    list.bindPrefixes();
    return list;
}

void RecentlyUsedList::bindPrefixes()
{
    bookmarkPrefix_.clear();
    mimePrefix_.clear();
    for (const auto& [name, value] : root_.attributes) {
        if (!name.startsWith(QLatin1String("xmlns:")))
            continue;
        if (value == kBookmarkNamespace && bookmarkPrefix_.isEmpty())
            bookmarkPrefix_ = name.mid(6);
        else if (value == kMimeNamespace && mimePrefix_.isEmpty())
            mimePrefix_ = name.mid(6);
    }
    // Declared on the root, where every writer of the format puts them, so
    // that the elements added here are in their namespaces.
    if (bookmarkPrefix_.isEmpty()) {
        bookmarkPrefix_ = QStringLiteral("bookmark");
        root_.setAttribute(QStringLiteral("xmlns:bookmark"), kBookmarkNamespace);
    }
    if (mimePrefix_.isEmpty()) {
        mimePrefix_ = QStringLiteral("mime");
        root_.setAttribute(QStringLiteral("xmlns:mime"), kMimeNamespace);
    }
}

QByteArray RecentlyUsedList::toXml() const
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    writer.writeStartDocument();
    if (!doctype_.isEmpty())
        writer.writeDTD(doctype_);
    const auto write = [&writer](const Node& node, const auto& recurse) -> void {
        switch (node.kind) {
        case Node::Kind::element:
            if (node.children.empty())
                writer.writeEmptyElement(node.name);
            else
                writer.writeStartElement(node.name);
            for (const auto& [name, value] : node.attributes)
                writer.writeAttribute(name, value);
            for (const Node& child : node.children)
                recurse(child, recurse);
            if (!node.children.empty())
                writer.writeEndElement();
            break;
        case Node::Kind::text:
            writer.writeCharacters(node.text);
            break;
        case Node::Kind::comment:
            writer.writeComment(node.text);
            break;
        case Node::Kind::instruction:
            writer.writeProcessingInstruction(node.name, node.text);
            break;
        }
    };
    for (const Node& node : prolog_)
        write(node, write);
    write(root_, write);
    writer.writeEndDocument();
    return xml;
}

QString RecentlyUsedList::bookmarkName(const QString& localName) const
{
    return bookmarkPrefix_ + QLatin1Char(':') + localName;
}

QString RecentlyUsedList::mimeName(const QString& localName) const
{
    return mimePrefix_ + QLatin1Char(':') + localName;
}

RecentlyUsedList::Node* RecentlyUsedList::bookmarkOf(const QString& path)
{
    for (Node& node : root_.children) {
        if (node.kind == Node::Kind::element && node.name == QLatin1String("bookmark")
            && xbelLocalPath(node.attribute(QStringLiteral("href"))) == path)
            return &node;
    }
    return nullptr;
}

const RecentlyUsedList::Node* RecentlyUsedList::freedesktopMetadata(const Node& bookmark)
{
    const Node* info = bookmark.child(QStringLiteral("info"));
    if (!info)
        return nullptr;
    for (const Node& node : info->children) {
        if (node.kind == Node::Kind::element && node.name == QLatin1String("metadata")
            && node.attribute(QStringLiteral("owner")) == kMetadataOwner)
            return &node;
    }
    return nullptr;
}

RecentlyUsedList::Node* RecentlyUsedList::freedesktopMetadata(Node& bookmark)
{
    return const_cast<Node*>(freedesktopMetadata(static_cast<const Node&>(bookmark)));
}

RecentlyUsedList::Node& RecentlyUsedList::makeFreedesktopMetadata(Node& bookmark)
{
    if (Node* metadata = freedesktopMetadata(bookmark))
        return *metadata;
    Node* info = bookmark.child(QStringLiteral("info"));
    if (!info)
        info = &bookmark.appendElement(QStringLiteral("info"));
    Node& metadata = info->appendElement(QStringLiteral("metadata"));
    metadata.setAttribute(QStringLiteral("owner"), kMetadataOwner);
    return metadata;
}

void RecentlyUsedList::add(const QString& path, const QString& mimeType, const Application& application,
                           const QDateTime& when)
{
    const QString stamp = xbelTimestamp(when);
    Node* bookmark = bookmarkOf(path);
    if (!bookmark) {
        bookmark = &root_.appendElement(QStringLiteral("bookmark"));
        bookmark->setAttribute(QStringLiteral("href"), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
        bookmark->setAttribute(QStringLiteral("added"), stamp);
    }
    bookmark->setAttribute(QStringLiteral("modified"), stamp);
    bookmark->setAttribute(QStringLiteral("visited"), stamp);

    Node& metadata = makeFreedesktopMetadata(*bookmark);
    if (!metadata.child(mimeName(QStringLiteral("mime-type")))) {
        Node type;
        type.name = mimeName(QStringLiteral("mime-type"));
        type.setAttribute(QStringLiteral("type"), mimeType);
        metadata.children.insert(metadata.children.begin(), std::move(type));
    }
    Node* applications = metadata.child(bookmarkName(QStringLiteral("applications")));
    if (!applications)
        applications = &metadata.appendElement(bookmarkName(QStringLiteral("applications")));
    Node* record = nullptr;
    for (Node& node : applications->children) {
        if (node.name == bookmarkName(QStringLiteral("application"))
            && node.attribute(QStringLiteral("name")) == application.name)
            record = &node;
    }
    if (!record) {
        record = &applications->appendElement(bookmarkName(QStringLiteral("application")));
        record->setAttribute(QStringLiteral("name"), application.name);
    }
    record->setAttribute(QStringLiteral("exec"), application.exec);
    record->setAttribute(QStringLiteral("modified"), stamp);
    // The old form of the time would contradict the new one.
    record->removeAttribute(QStringLiteral("timestamp"));
    const int count = std::max(0, record->attribute(QStringLiteral("count")).toInt());
    record->setAttribute(QStringLiteral("count"), QString::number(count + 1));
}

QList<RecentlyUsedList::Entry> RecentlyUsedList::entries(const QString& applicationName) const
{
    QList<Entry> entries;
    for (const Node& bookmark : root_.children) {
        if (bookmark.kind != Node::Kind::element || bookmark.name != QLatin1String("bookmark"))
            continue;
        const QString path = xbelLocalPath(bookmark.attribute(QStringLiteral("href")));
        const Node* metadata = freedesktopMetadata(bookmark);
        if (path.isEmpty() || !metadata)
            continue;
        const Node* applications = metadata->child(bookmarkName(QStringLiteral("applications")));
        if (!applications)
            continue;
        for (const Node& record : applications->children) {
            if (record.name != bookmarkName(QStringLiteral("application"))
                || record.attribute(QStringLiteral("name")) != applicationName)
                continue;
            const Node* type = metadata->child(mimeName(QStringLiteral("mime-type")));
            entries.append({path, type ? type->attribute(QStringLiteral("type")) : QString(),
                            xbelApplicationTime(record.attribute(QStringLiteral("modified")),
                                                record.attribute(QStringLiteral("timestamp"))),
                            record.attribute(QStringLiteral("count")).toInt()});
            break;
        }
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    return entries;
}

bool RecentlyUsedList::removeApplication(const QString& applicationName)
{
    const QString recordName = bookmarkName(QStringLiteral("application"));
    std::vector<bool> emptied(root_.children.size(), false);
    bool changed = false;
    for (size_t i = 0; i < root_.children.size(); ++i) {
        Node& bookmark = root_.children[i];
        if (bookmark.kind != Node::Kind::element || bookmark.name != QLatin1String("bookmark"))
            continue;
        Node* metadata = freedesktopMetadata(bookmark);
        Node* applications = metadata ? metadata->child(bookmarkName(QStringLiteral("applications"))) : nullptr;
        if (!applications)
            continue;
        const auto removed = std::erase_if(applications->children, [&](const Node& record) {
            return record.name == recordName && record.attribute(QStringLiteral("name")) == applicationName;
        });
        if (removed == 0)
            continue;
        changed = true;
        emptied[i] = std::none_of(applications->children.begin(), applications->children.end(),
                                  [&](const Node& record) { return record.name == recordName; });
    }
    std::vector<Node> kept;
    for (size_t i = 0; i < root_.children.size(); ++i) {
        if (!emptied[i])
            kept.push_back(std::move(root_.children[i]));
    }
    root_.children = std::move(kept);
    return changed;
}

} // namespace vardun::platform
