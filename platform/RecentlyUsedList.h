#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vardun::platform {

// The desktop's list of recently used files ($XDG_DATA_HOME/recently-used.xbel,
// shared by every application): an XBEL document whose bookmarks carry the
// freedesktop bookmark metadata, the file's MIME type and the applications
// that used it, each with its command line, use count and time of last use.
// Edits touch one application's records; everything else in the document
// (other applications, groups, titles, elements this class does not know)
// is written back as it was read, in its order.
class RecentlyUsedList {
public:
    struct Application {
        QString name;
        // The command line as the desktop stores it: shell-quoted, with %f
        // (or %u) for the file ("'vardun %f'").
        QString exec;
    };

    // One file as one application used it.
    struct Entry {
        QString path;
        QString mimeType;
        // When the application last used it (invalid when not recorded).
        QDateTime modified;
        int count = 0;
    };

    // An empty list.
    RecentlyUsedList();
    // The list in `xml`; none when it is not an XBEL document.
    static std::optional<RecentlyUsedList> parse(const QByteArray& xml);
    QByteArray toXml() const;

    // Records that `application` used the local file `path` (absolute) at
    // `when`: a new bookmark, or on the file's bookmark the application's
    // count raised and its time brought forward; the MIME type is set only
    // where the bookmark has none.
    void add(const QString& path, const QString& mimeType, const Application& application, const QDateTime& when);
    // The local files `applicationName` used, the most recent first.
    QList<Entry> entries(const QString& applicationName) const;
    // Takes `applicationName` out of every bookmark, and out of the list the
    // bookmarks it leaves without an application; whether anything changed.
    bool removeApplication(const QString& applicationName);

private:
    struct Node {
        enum class Kind { element, text, comment, instruction };
        Kind kind = Kind::element;
        // An element's qualified name ("bookmark:application"), an
        // instruction's target.
        QString name;
        std::vector<std::pair<QString, QString>> attributes;
        // A text's or comment's text, an instruction's data.
        QString text;
        std::vector<Node> children;

        QString attribute(const QString& attributeName) const;
        void setAttribute(const QString& attributeName, const QString& value);
        void removeAttribute(const QString& attributeName);
        // The first child element of that name, or null.
        Node* child(const QString& elementName);
        const Node* child(const QString& elementName) const;
        Node& appendElement(const QString& elementName);
    };

    // The qualified name of an element of the bookmark or MIME namespace,
    // with the prefix the document binds to it.
    QString bookmarkName(const QString& localName) const;
    QString mimeName(const QString& localName) const;
    Node* bookmarkOf(const QString& path);
    static Node* freedesktopMetadata(Node& bookmark);
    static const Node* freedesktopMetadata(const Node& bookmark);
    static Node& makeFreedesktopMetadata(Node& bookmark);
    void bindPrefixes();

    QString doctype_;
    std::vector<Node> prolog_;
    Node root_;
    QString bookmarkPrefix_;
    QString mimePrefix_;
};

} // namespace vardun::platform
