#include "platform/RecentlyUsedList.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <glib.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

using vardun::platform::RecentlyUsedList;

namespace {

const RecentlyUsedList::Application kVardun {QStringLiteral("Vardun"), QStringLiteral("'vardun %f'")};
const QString kShopHar = QStringLiteral("/home/ada/captures/shop.har");
const QString kLoginArchive = QStringLiteral("/home/ada/captures/login flow.vardun");

QByteArray fixtureXbel()
{
    QFile file(QString::fromStdString(
        (vardun::testing::sourceRoot() / "tests/platform/fixtures/recently-used.xbel").string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Each bookmark of a document by its href, as one line per element, text,
// comment and attribute, with namespaces resolved (prefixes may differ
// between writers) and without the layout between elements.
std::map<QString, QString> bookmarksOf(const QByteArray& xml)
{
    std::map<QString, QString> bookmarks;
    QXmlStreamReader reader(xml);
    QString href;
    QString lines;
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 2) {
                href = reader.attributes().value(QStringLiteral("href")).toString();
                lines.clear();
            }
            if (depth >= 2) {
                lines += QStringLiteral("<{%1}%2").arg(reader.namespaceUri(), reader.name());
                for (const QXmlStreamAttribute& attribute : reader.attributes())
                    lines += QStringLiteral(" %1=%2").arg(attribute.qualifiedName(), attribute.value());
                lines += QLatin1Char('\n');
            }
        } else if (reader.isEndElement()) {
            if (depth == 2)
                bookmarks[href] = lines;
            --depth;
        } else if ((reader.isCharacters() && !reader.isWhitespace()) || reader.isComment()) {
            if (depth >= 2)
                lines += reader.text().toString() + QLatin1Char('\n');
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return bookmarks;
}

// The lines of a bookmark without the bookmark's own times and without
// Vardun's record.
QString withoutVardun(QString lines)
{
    QStringList kept;
    for (const QString& line : lines.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("name=Vardun ")))
            continue;
        static const QRegularExpression times(QStringLiteral(" (modified|visited)=\\S+"));
        kept.append(line.startsWith(QLatin1String("<{}bookmark ")) ? QString(line).remove(times) : line);
    }
    return kept.join(QLatin1Char('\n'));
}

RecentlyUsedList parsedFixture()
{
    auto list = RecentlyUsedList::parse(fixtureXbel());
    EXPECT_TRUE(list.has_value());
    return list ? std::move(*list) : RecentlyUsedList();
}

QDateTime isoTime(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
}

struct GBookmarkFileDeleter {
    void operator()(GBookmarkFile* file) const { g_bookmark_file_free(file); }
};
using GBookmarks = std::unique_ptr<GBookmarkFile, GBookmarkFileDeleter>;

// The document as GLib, the desktop's most common writer of the list, reads it.
GBookmarks loadedByGLib(const QByteArray& xml)
{
    GBookmarks bookmarks(g_bookmark_file_new());
    GError* error = nullptr;
    const bool loaded = g_bookmark_file_load_from_data(bookmarks.get(), xml.constData(), gsize(xml.size()), &error);
    EXPECT_TRUE(loaded) << (error ? error->message : "");
    if (error)
        g_error_free(error);
    return bookmarks;
}

std::string uriOf(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

TEST(RecentlyUsedListTest, AddingKeepsEveryOtherApplicationsEntryAsItWas)
{
    RecentlyUsedList list = parsedFixture();
    list.add(QStringLiteral("/tmp/new capture.vardun"), QStringLiteral("application/x-vardun-session"), kVardun,
             isoTime("2024-04-01T10:00:00.250Z"));
    list.add(kShopHar, QStringLiteral("application/x-har"), kVardun, isoTime("2024-04-01T11:00:00Z"));
    const QByteArray written = list.toXml();

    const auto before = bookmarksOf(fixtureXbel());
    const auto after = bookmarksOf(written);
    ASSERT_EQ(after.size(), before.size() + 1);
    for (const auto& [href, lines] : before) {
        ASSERT_TRUE(after.count(href)) << href.toStdString();
        if (href.endsWith(QLatin1String("shop.har")))
            EXPECT_EQ(withoutVardun(after.at(href)), withoutVardun(lines));
        else
            EXPECT_EQ(after.at(href), lines) << href.toStdString();
    }
    // The document reads back as it was written.
    const auto reparsed = RecentlyUsedList::parse(written);
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(reparsed->toXml(), written);
}

TEST(RecentlyUsedListTest, AddingRecordsTheFileUseForTheApplication)
{
    RecentlyUsedList list = parsedFixture();
    const QString path = QStringLiteral("/tmp/new capture.vardun");
    list.add(path, QStringLiteral("application/x-vardun-session"), kVardun, isoTime("2024-04-01T10:00:00.250Z"));
    list.add(kShopHar, QStringLiteral("application/json"), kVardun, isoTime("2024-04-01T11:00:00Z"));
    list.add(kShopHar, QStringLiteral("application/json"), kVardun, isoTime("2024-04-01T12:00:00Z"));

    const QList<RecentlyUsedList::Entry> entries = list.entries(QStringLiteral("Vardun"));
    // Most recent first; the web page is no local file and is left out.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].path, kShopHar);
    EXPECT_EQ(entries[0].count, 4);
    EXPECT_EQ(entries[0].modified, isoTime("2024-04-01T12:00:00Z"));
    // The type another application recorded stays.
    EXPECT_EQ(entries[0].mimeType, QStringLiteral("application/x-har"));
    EXPECT_EQ(entries[1].path, path);
    EXPECT_EQ(entries[1].count, 1);
    EXPECT_EQ(entries[1].mimeType, QStringLiteral("application/x-vardun-session"));
    EXPECT_EQ(entries[2].path, kLoginArchive);
    EXPECT_EQ(entries[2].modified, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));

    // GLib reads what was written: Vardun's command, count and time, and the
    // other applications' records beside them.
    const GBookmarks glib = loadedByGLib(list.toXml());
    gchar* exec = nullptr;
    guint count = 0;
    GDateTime* stamp = nullptr;
    ASSERT_TRUE(g_bookmark_file_get_application_info(glib.get(), uriOf(kShopHar).c_str(), "Vardun", &exec, &count,
                                                     &stamp, nullptr));
    EXPECT_STREQ(exec, ("vardun " + kShopHar.toStdString()).c_str());
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(g_date_time_to_unix(stamp), isoTime("2024-04-01T12:00:00Z").toSecsSinceEpoch());
    g_free(exec);
    EXPECT_TRUE(g_bookmark_file_has_application(glib.get(), uriOf(kShopHar).c_str(), "org.gnome.TextEditor", nullptr));
    gchar* mimeType = g_bookmark_file_get_mime_type(glib.get(), uriOf(path).c_str(), nullptr);
    EXPECT_STREQ(mimeType, "application/x-vardun-session");
    g_free(mimeType);
    const std::string notes = uriOf(QStringLiteral("/home/ada/notes/to do.txt"));
    EXPECT_TRUE(g_bookmark_file_get_is_private(glib.get(), notes.c_str(), nullptr));
    EXPECT_TRUE(g_bookmark_file_has_group(glib.get(), notes.c_str(), "gedit", nullptr));
    gchar* description = g_bookmark_file_get_description(glib.get(), notes.c_str(), nullptr);
    EXPECT_STREQ(description, "What is left & when");
    g_free(description);
}

TEST(RecentlyUsedListTest, ReadsWhatGLibWrites)
{
    // GLib rewrites the whole list when another application records a file,
    // Vardun's records included, with times to the microsecond.
    GBookmarks glib = loadedByGLib(fixtureXbel());
    GDateTime* when = g_date_time_new_from_iso8601("2024-05-06T07:08:09.123456Z", nullptr);
    ASSERT_TRUE(g_bookmark_file_set_application_info(glib.get(), uriOf(kLoginArchive).c_str(), "Vardun", "vardun %f", 7,
                                                     when, nullptr));
    g_date_time_unref(when);
    gsize length = 0;
    gchar* data = g_bookmark_file_to_data(glib.get(), &length, nullptr);
    const auto list = RecentlyUsedList::parse(QByteArray(data, qsizetype(length)));
    g_free(data);

    ASSERT_TRUE(list);
    const auto entries = list->entries(QStringLiteral("Vardun"));
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].path, kLoginArchive);
    EXPECT_EQ(entries[0].count, 7);
    EXPECT_EQ(entries[0].modified, isoTime("2024-05-06T07:08:09.123Z"));
}

TEST(RecentlyUsedListTest, RemovingTheApplicationLeavesOtherApplicationsEntries)
{
    RecentlyUsedList list = parsedFixture();
    EXPECT_TRUE(list.removeApplication(QStringLiteral("Vardun")));
    EXPECT_FALSE(list.removeApplication(QStringLiteral("Vardun")));
    EXPECT_TRUE(list.entries(QStringLiteral("Vardun")).isEmpty());

    const auto before = bookmarksOf(fixtureXbel());
    const auto after = bookmarksOf(list.toXml());
    // Only the archive had no other application.
    ASSERT_EQ(after.size(), before.size() - 1);
    EXPECT_FALSE(after.count(QStringLiteral("file:///home/ada/captures/login%20flow.vardun")));
    for (const auto& [href, lines] : after) {
        ASSERT_TRUE(before.count(href));
        EXPECT_EQ(withoutVardun(lines), withoutVardun(before.at(href))) << href.toStdString();
        EXPECT_FALSE(lines.contains(QLatin1String("name=Vardun ")));
    }
    EXPECT_EQ(list.entries(QStringLiteral("firefox")).size(), 0); // a web page: no local file
    EXPECT_EQ(list.entries(QStringLiteral("org.gnome.TextEditor")).size(), 1);
}

TEST(RecentlyUsedListTest, AnEmptyListIsAnXbelDocumentWithTheNamespaces)
{
    RecentlyUsedList list;
    EXPECT_TRUE(list.entries(QStringLiteral("Vardun")).isEmpty());
    list.add(QStringLiteral("/tmp/a.har"), QStringLiteral("application/x-har"), kVardun,
             isoTime("2024-01-01T00:00:00Z"));
    const GBookmarks glib = loadedByGLib(list.toXml());
    EXPECT_TRUE(g_bookmark_file_has_application(glib.get(), "file:///tmp/a.har", "Vardun", nullptr));
}

TEST(RecentlyUsedListTest, OnlyXbelDocumentsParse)
{
    for (const char* xml : {"", "not xml at all", "<xbel version=\"1.0\"><bookmark href=\"file:///a\"></xbel>",
                            "<?xml version=\"1.0\"?><html/>", "<xbel/><xbel/>"})
        EXPECT_FALSE(RecentlyUsedList::parse(QByteArray(xml))) << xml;
    EXPECT_TRUE(RecentlyUsedList::parse(QByteArray("<xbel version=\"1.0\"/>")));
}
