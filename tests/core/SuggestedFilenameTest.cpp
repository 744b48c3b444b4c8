#include "core/flows/Message.h"
#include "core/text/SuggestedFilename.h"
#include "http/MessageFactory.h"
#include "tests/core/CoreTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace vardun {
namespace {

using Kind = ostra::http::Message::Kind;
using Opt = std::optional<QString>;

std::unique_ptr<Request> request(const std::string& wire)
{
    auto parsed = ostra::http::parseMessage(Kind::request, wire);
    return std::make_unique<Request>(ostra::http::makeMessageHandle(parsed.message));
}

QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

TEST(SuggestedFilename, ContentDispositionDeclaredNames)
{
    struct Case {
        const char* header;
        Opt declared;
    };
    const std::vector<Case> cases {
        {R"(attachment; filename="re\"port.txt")", q("re\"port.txt")},
        {"attachment; filename=report.txt; filename*=UTF-8''r%C3%A9sum%C3%A9.pdf", q("r\xc3\xa9sum\xc3\xa9.pdf")},
        {"attachment; filename*=koi8-r''abc.txt; filename=plain.txt", q("plain.txt")},
        {"attachment; filename*=UTF-8''%E9; filename=plain.txt", q("plain.txt")},
        {"attachment; filename*=UTF-8''bad%G1; filename=plain.txt", q("plain.txt")},
        {"attachment; filename*=UTF-8''bad%4", std::nullopt},
        {"attachment; filename*=iso-8859-1'en'caf%E9.txt", q("caf\xc3\xa9.txt")},
        {"attachment; filename*= Latin-1 ''x.txt", q("x.txt")},
        {"attachment; filename*=''x.txt; filename=y.txt", q("y.txt")},
        {"attachment; filename*=UTF-8'x.txt; filename=y.txt", q("y.txt")},
        {"attachment; filename*=UTF-8''first.txt; filename*=UTF-8''second.txt", q("first.txt")},
        {"attachment; filename=first.txt; filename=second.txt", q("first.txt")},
        {"attachment; FileName = spaced.txt ", q("spaced.txt")},
        {R"(inline; filename="a;b.txt"; size=3)", q("a;b.txt")},
        {R"(inline; filename="a\\b")", q("a\\b")},
        {"attachment; filename=\"\"", std::nullopt},
        {"attachment; name=x", std::nullopt},
        {"attachment", std::nullopt},
        {"attachment;", std::nullopt},
        {"filename=x.txt", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SuggestedFilename::contentDispositionFilename(q(c.header)), c.declared) << c.header;
    EXPECT_EQ(SuggestedFilename::contentDispositionFilename(std::nullopt), std::nullopt);
}

TEST(SuggestedFilename, DeclaredNamesAreMadeSafe)
{
    struct Case {
        QString declared;
        Opt safe;
    };
    const std::vector<Case> cases {
        {"..\\..\\etc\\passwd", "passwd"},
        {"/etc/passwd", "passwd"},
        {"dir/", "dir"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"///", std::nullopt},
        {"", std::nullopt},
        {"C:", "C_"},
        {"a:b.tar.gz", "a_b.tar.gz"},
        {".bashrc", ".bashrc"},
        {"trailing.", "trailing"},
        {QString::fromUtf8("a\x00"
                           "b\n\x7f.txt",
                           9),
         "ab.txt"},
        {QString::fromUtf8("\x01\x02"), std::nullopt},
        {QString::fromUtf8(".\x01."), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SuggestedFilename::sanitized(c.declared), c.safe) << c.declared.toStdString();
}

TEST(SuggestedFilename, LongNamesAreCutInTheMiddle)
{
    const QString base(200, u'a');
    const QString name = SuggestedFilename::limited(base, QStringLiteral("txt"));
    EXPECT_EQ(name.size(), 128);
    EXPECT_EQ(name, QString(62, u'a') + "..." + QString(59, u'a') + ".txt");
    EXPECT_EQ(SuggestedFilename::limited(QString(124, u'b'), QStringLiteral("txt")), QString(124, u'b') + ".txt")
        << "at the limit";

    // Characters as the user sees them: a decomposed "é" is one.
    const QString e = q("e\xcc\x81");
    const QString accents = e + e + e;
    const QString cut = SuggestedFilename::limited(accents + QString(124, u'a') + accents, std::nullopt);
    EXPECT_EQ(graphemeCount(cut), 128);
    EXPECT_EQ(cut, accents + QString(59, u'a') + "..." + QString(60, u'a') + accents);
}

TEST(SuggestedFilename, NamesFitTheFileSystemInBytes)
{
    struct Case {
        QString unit; // one character
        int count;
    };
    const std::vector<Case> cases {
        {q("\xe6\x97\xa5"), 120}, // 3 bytes, under 128 characters
        {q("\xe6\x97\xa5"), 300},
        {q("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"), 100}, // an emoji with its modifier: 8 bytes
        {q("e\xcc\x81"), 100},
    };
    for (const auto& c : cases) {
        QString base;
        for (int i = 0; i < c.count; ++i)
            base += c.unit;
        const QString name = SuggestedFilename::limited(base, QStringLiteral("pdf"));
        EXPECT_LE(name.toUtf8().size(), SuggestedFilename::maximumUtf8Bytes) << c.count;
        EXPECT_GT(name.toUtf8().size(), SuggestedFilename::maximumUtf8Bytes - 10) << "uses the room it has";
        EXPECT_TRUE(name.endsWith(".pdf")) << "the extension survives";
        // Only whole characters around the ellipsis.
        EXPECT_EQ(QString(name).remove(c.unit), QStringLiteral("....pdf")) << name.toStdString();
    }

    // Narrow characters in front and wide ones behind: each side keeps what
    // fits of its own part of the name, around one ellipsis.
    const QString thumb = q("\xf0\x9f\x91\x8d"); // 4 bytes
    QString mixed(100, u'a');
    QString kept;
    for (int i = 0; i < 100; ++i) {
        mixed += thumb;
        if (i < 46)
            kept += thumb;
    }
    const QString mixedName = SuggestedFilename::limited(mixed, QStringLiteral("pdf"));
    EXPECT_EQ(mixedName, QString(62, u'a') + "..." + kept + ".pdf") << mixedName.toStdString();
    EXPECT_EQ(mixedName.toUtf8().size(), 253);

    // One character longer than half the room is cut at code points, still
    // giving valid text.
    const QString zalgo = "z" + QString(300, QChar(0x0301));
    const QString name = SuggestedFilename::limited(zalgo, QStringLiteral("txt"));
    EXPECT_LE(name.toUtf8().size(), SuggestedFilename::maximumUtf8Bytes);
    EXPECT_TRUE(name.startsWith(u'z'));
    EXPECT_TRUE(name.endsWith(".txt"));
}

TEST(SuggestedFilename, RequestNames)
{
    struct Case {
        std::string wire;
        QString name;
    };
    const std::vector<Case> cases {
        {"POST /api/users/42 HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n\r\n", "POST_api_users_42.json"},
        {"GET / HTTP/1.1\r\nHost: 10.0.0.5:8080\r\nContent-Type: application/json\r\n\r\n", "GET_10_0_0_5_8080.json"},
        {"GET http://10.0.0.5:8080/ HTTP/1.1\r\nHost: 10.0.0.5:8080\r\n\r\n", "GET_10_0_0_5_8080"},
        {"OPTIONS * HTTP/1.1\r\nHost: h.test:81\r\n\r\n", "OPTIONS_h_test_81"},
        {"GET /release-2.1/items HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n\r\n",
         "GET_release-2.1_items"},
        {"GET /a:b//c/ HTTP/1.1\r\nHost: h\r\n\r\n", "GET_a_b_c"},
        {"PUT /up HTTP/1.1\r\nHost: h\r\nContent-Disposition: attachment; filename=\"..\\\\x\\\\notes.txt\"\r\n\r\n",
         "notes.txt"},
        {"PUT /up HTTP/1.1\r\nHost: h\r\nContent-Disposition: attachment; filename=..\r\n\r\n", "PUT_up"},
        {"GET / HTTP/1.0\r\n\r\n", "Request"},
        {"POST / HTTP/1.0\r\nContent-Type: application/json\r\n\r\n", "Request.json"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(request(c.wire)->suggestedFilename(), c.name) << c.wire;

    const QString longPath = "/" + QString(300, u'x');
    const QString name = request("GET " + longPath.toStdString()
                                 + " HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n\r\n")
                             ->suggestedFilename();
    EXPECT_EQ(name.size(), 128);
    EXPECT_TRUE(name.startsWith("GET_xxx"));
    EXPECT_TRUE(name.endsWith("xxx.json"));
}

TEST(SuggestedFilename, ResponseNamesFromTheRequestURL)
{
    struct Case {
        std::string target;
        Opt mimeExtension;
        Opt name;
    };
    const std::vector<Case> cases {
        {"/files/report.pdf", "json", "report.pdf"},
        {"/a/b.tar.gz?x=1", std::nullopt, "b.tar.gz"},
        {"/release-2.1/items", "json", "release-2.1_items.json"},
        {"/release-2.1/items", std::nullopt, "release-2.1_items"},
        {"/a:b/c.d/", "html", "a_b_c.d.html"},
        {"/", "html", "h_test_81.html"},
    };
    for (const auto& c : cases) {
        auto req = request("GET " + c.target + " HTTP/1.1\r\nHost: h.test:81\r\n\r\n");
        ASSERT_TRUE(req->url());
        EXPECT_EQ(SuggestedFilename::forResponse(*req->url(), c.mimeExtension), c.name) << c.target;
    }
    auto hostless = request("GET / HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(hostless->url());
    EXPECT_EQ(SuggestedFilename::forResponse(*hostless->url(), "html"), std::nullopt);
}

TEST(SuggestedFilename, ResponseUsesItsFlowsRequest)
{
    auto t = testing::makeTestFlow("GET /files/report.pdf HTTP/1.1\r\nHost: h\r\n\r\n");
    auto response = t.respond("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(response->suggestedFilename(), "report.pdf");

    auto rooted = testing::makeTestFlow("GET / HTTP/1.1\r\nHost: api.test\r\n\r\n");
    EXPECT_EQ(rooted.respond("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n")
                  ->suggestedFilename(),
              "api_test.json");

    // Without its flow, the random name.
    auto orphan = std::make_shared<Response>(ostra::http::makeMessageHandle(testing::engineMessage(
        testing::EngineKind::response, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", t.engine->request().get())));
    EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}$").match(orphan->suggestedFilename()).hasMatch());
}

TEST(SuggestedFilename, PathExtension)
{
    EXPECT_EQ(SuggestedFilename::pathExtension("a.b.c"), "c");
    EXPECT_EQ(SuggestedFilename::pathExtension(".hidden"), std::nullopt);
    EXPECT_EQ(SuggestedFilename::pathExtension("plain"), std::nullopt);
    EXPECT_EQ(SuggestedFilename::pathExtension("end."), "");
    EXPECT_EQ(SuggestedFilename::pathExtension("dir.d/file"), std::nullopt);
}

TEST(SuggestedFilename, RandomNameWithoutARule)
{
    auto req = request("GET / HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n\r\n");
    const QString name = req->Message::suggestedFilename();
    EXPECT_TRUE(QRegularExpression("^[0-9A-F-]{36}\\.json$").match(name).hasMatch()) << name.toStdString();
}

} // namespace
} // namespace vardun
