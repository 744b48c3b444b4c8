// Pasted curl commands as people copy them from browsers and documentation,
// into the draft or refused with the reason.

#include "composer/model/CurlCommandImport.h"
#include "core/text/CurlCommand.h"
#include "tests/composer/model/ComposerModelTestSupport.h"

#include <QDir>

namespace vardun {
namespace {

using testing::bodyText;
using testing::rowsText;
using Kind = RequestBody::Kind;
using Format = RequestBody::TextFormat;

struct ImportCase {
    const char* name;
    QString command;
    const char* method;
    const char* baseURL;
    QStringList parameters;
    QStringList headers;
    Kind body;
    QString text = {}; // the text, or the form rows joined with "&"
    Format format = Format::raw;
};

class CurlCommandImportTest : public testing::ComposerSettingsTest {
protected:
    static void import(RequestDraft& draft, const QString& command) { draft.apply(parseCurlCommand(command).request); }
};

TEST_F(CurlCommandImportTest, CommandsAsPeoplePasteThem)
{
    const std::vector<ImportCase> cases {
        {"a browser's Copy as cURL (bash)",
         "curl 'https://api.example.test/v1/search?q=vardun&page=2' \\\n"
         "  -H 'accept: application/json, text/plain, */*' \\\n"
         "  -H 'accept-language: en-GB,en;q=0.9' \\\n"
         "  -b 'session=abc123; theme=dark' \\\n"
         "  -H 'content-type: application/json' \\\n"
         "  -H 'user-agent: Mozilla/5.0 (X11; Linux x86_64)' \\\n"
         "  --data-raw '{\"query\":\"it'\\''s\",\"limit\":10}'",
         "POST",
         "https://api.example.test/v1/search",
         {"q=vardun", "page=2"},
         {"accept=application/json, text/plain, */*", "accept-language=en-GB,en;q=0.9", "content-type=application/json",
          "user-agent=Mozilla/5.0 (X11; Linux x86_64)", "Cookie=session=abc123; theme=dark"},
         Kind::text,
         "{\"query\":\"it's\",\"limit\":10}",
         Format::json},
        {"another browser's, a form with --compressed",
         "curl 'http://h.test/login' -X POST -H 'Accept: */*' "
         "-H 'Content-Type: application/x-www-form-urlencoded; charset=UTF-8' --compressed "
         "--data-raw 'user=J+Doe&pass=a%26b'",
         "POST",
         "http://h.test/login",
         {},
         {"Accept=*/*", "Content-Type=application/x-www-form-urlencoded; charset=UTF-8"},
         Kind::form,
         "user=J Doe&pass=a&b"},
        {"$'...' quoting with escapes",
         "curl $'http://h.test/u' -H $'X-Note: caf\\u00e9' -H 'Content-Type: application/json' "
         "--data-raw $'{\"a\":\"b\\\\nc\"}'",
         "POST",
         "http://h.test/u",
         {},
         {"X-Note=café", "Content-Type=application/json"},
         Kind::text,
         "{\"a\":\"b\\nc\"}",
         Format::json},
        {"documentation style: -u, line continuations, double quotes",
         "curl -u alice:s3cret \\\n  -X PUT \"https://h.test/notes/1\" \\\n  -H \"Content-Type: text/plain\" \\\n"
         "  -d \"hello\"",
         "PUT",
         "https://h.test/notes/1",
         {},
         {"Content-Type=text/plain", "Authorization=Basic YWxpY2U6czNjcmV0"},
         Kind::text,
         "hello"},
        {"-G moves the data into the query",
         "curl -G https://h.test/search --data-urlencode 'q=a b&c' -d limit=5",
         "GET",
         "https://h.test/search",
         {"q=a b&c", "limit=5"},
         {},
         Kind::none},
        {"URL-encoded parts that stand as form fields",
         "curl http://h.test/p --data-urlencode 'msg=a b' --data-urlencode n=1",
         "POST",
         "http://h.test/p",
         {},
         {},
         Kind::form,
         "msg=a b&n=1"},
        {"a URL-encoded part of content alone makes text",
         "curl http://h.test/p --data-urlencode '=plain' -d x=1",
         "POST",
         "http://h.test/p",
         {},
         {},
         Kind::text,
         "plain&x=1"},
        {"the dedicated options come last, in their order",
         "curl -r 0-99 -e https://from.test/ -b a=1 -A agent/2 -H 'X: 1' http://h.test/",
         "GET",
         "http://h.test/",
         {},
         {"X=1", "User-Agent=agent/2", "Referer=https://from.test/", "Cookie=a=1", "Range=bytes=0-99"},
         Kind::none},
        {"digest credentials import without a header",
         "curl --digest -u u:p http://h.test/",
         "GET",
         "http://h.test/",
         {},
         {},
         Kind::none},
        {"two data parts without a type are a form",
         "curl http://h.test/ -d a=1 -d b=2",
         "POST",
         "http://h.test/",
         {},
         {},
         Kind::form,
         "a=1&b=2"},
        {"the same parts under JSON are text",
         "curl http://h.test/ -H 'Content-Type: application/json' -d a=1 -d b=2",
         "POST",
         "http://h.test/",
         {},
         {"Content-Type=application/json"},
         Kind::text,
         "a=1&b=2",
         Format::json},
        {"a lone word under the form type is a key",
         "curl http://h.test/ -H 'content-type: Application/X-WWW-Form-Urlencoded; charset=utf-8' -d flag",
         "POST",
         "http://h.test/",
         {},
         {"content-type=Application/X-WWW-Form-Urlencoded; charset=utf-8"},
         Kind::form,
         "flag="},
        {"an empty piece is an empty row",
         "curl http://h.test/ -d 'a=1&&b=2'",
         "POST",
         "http://h.test/",
         {},
         {},
         Kind::form,
         "a=1&=&b=2"},
        {"HEAD data is no form",
         "curl -X HEAD http://h.test/ -d a=1",
         "HEAD",
         "http://h.test/",
         {},
         {},
         Kind::text,
         "a=1"},
        {"a word alone without a type is text",
         "curl http://h.test/ -d hello",
         "POST",
         "http://h.test/",
         {},
         {},
         Kind::text,
         "hello"},
        {"--data-raw takes @ literally, as curl does",
         "curl http://h.test/ --data-raw @handle",
         "POST",
         "http://h.test/",
         {},
         {},
         Kind::text,
         "@handle"},
        {"one --data-binary is text",
         "curl http://h.test/ -H 'Content-Type: text/xml' --data-binary '<a/>'",
         "POST",
         "http://h.test/",
         {},
         {"Content-Type=text/xml"},
         Kind::text,
         "<a/>",
         Format::xml},
        {"--json",
         "curl --json '{\"x\":1}' http://h.test/",
         "POST",
         "http://h.test/",
         {},
         {},
         Kind::text,
         "{\"x\":1}",
         Format::json},
        {"an upload is a file, its length header dropped",
         "curl -T /tmp/up.bin -H 'Content-Length: 9' -H 'Content-Encoding: gzip' http://h.test/u",
         "PUT",
         "http://h.test/u",
         {},
         {"Content-Encoding=gzip"},
         Kind::file,
         "/tmp/up.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestDraft draft;
        try {
            import(draft, c.command);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "refused: " << e.what();
            continue;
        }
        EXPECT_EQ(draft.httpMethod.text(), QString::fromLatin1(c.method));
        EXPECT_EQ(draft.baseURL, QString::fromLatin1(c.baseURL));
        EXPECT_EQ(rowsText(draft.urlParameters), c.parameters);
        EXPECT_EQ(rowsText(draft.headers), c.headers);
        EXPECT_EQ(draft.body.kind(), c.body) << draft.body.description().toStdString();
        EXPECT_EQ(bodyText(draft.body), c.text);
        if (c.body == Kind::text) {
            EXPECT_EQ(draft.body.textFormat(), c.format);
        }
        for (const auto& row : draft.headers)
            EXPECT_TRUE(row->isEnabled());
    }
}

TEST_F(CurlCommandImportTest, ARelativeUploadIsTheCurrentFolders)
{
    RequestDraft draft;
    import(draft, QStringLiteral("curl -T up.txt http://h.test/"));
    EXPECT_EQ(draft.body.filePath(), QDir::current().absoluteFilePath(QStringLiteral("up.txt")));
}

TEST_F(CurlCommandImportTest, RefusalsSayWhyAndChangeNothing)
{
    const QString fromFile = QStringLiteral("This curl command loads request body data from a file.");
    const QString urlEncodedFromFile = QStringLiteral("This curl command loads URL-encoded body data from a file.");
    const QString combines = QStringLiteral("This curl command combines multiple body formats.");
    struct Case {
        QString command;
        QString message;
        CurlCommandImportError::Kind kind = CurlCommandImportError::Kind::unsupportedFeature;
    };
    const std::vector<Case> cases {
        {"curl -A agent -H 'user-agent: other' http://h.test/",
         "The `User-Agent` header is already represented elsewhere in this request.",
         CurlCommandImportError::Kind::conflictingHeader},
        {"curl -b a=1 -H 'COOKIE: b=2' http://h.test/",
         "The `Cookie` header is already represented elsewhere in this request.",
         CurlCommandImportError::Kind::conflictingHeader},
        {"curl -u u:p -H 'Authorization: Bearer t' http://h.test/",
         "The `Authorization` header is already represented elsewhere in this request.",
         CurlCommandImportError::Kind::conflictingHeader},
        {"curl --request-target '*' -X OPTIONS http://h.test/", "This curl command uses a custom request target."},
        {"curl --basic http://h.test/", "This curl command uses basic authentication without credentials."},
        {"curl -d @body.json http://h.test/", fromFile},
        {"curl --data @body.json http://h.test/", fromFile},
        {"curl --data-ascii @body.txt http://h.test/", fromFile},
        {"curl -d a=1 -d @more http://h.test/", fromFile},
        {"curl --data-binary @photo.jpg http://h.test/", fromFile},
        {"curl --data-urlencode @q.txt http://h.test/", urlEncodedFromFile},
        {"curl --data-urlencode name@q.txt http://h.test/", urlEncodedFromFile},
        {"curl -F a=1 http://h.test/", "This curl command uses a multipart form body."},
        {"curl --form-string a=1 http://h.test/", "This curl command uses a multipart form body."},
        {"curl -F a=1 -F b=2 http://h.test/", combines},
        {"curl -d a=1 --json '{}' http://h.test/", combines},
        {"curl -d a=1 --data-binary b http://h.test/", combines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.toStdString());
        RequestDraft draft;
        draft.httpMethod = KnownMethod::PATCH;
        draft.baseURL = QStringLiteral("http://before.test/");
        draft.headers = {KeyValueItem::make("Kept", "1")};
        draft.body = RequestBody::text("kept", Format::raw);
        try {
            import(draft, c.command);
            ADD_FAILURE() << "imported";
        } catch (const CurlCommandImportError& e) {
            EXPECT_EQ(e.description(), c.message);
            EXPECT_EQ(e.kind(), c.kind);
        }
        EXPECT_EQ(draft.httpMethod, HTTPMethod(KnownMethod::PATCH));
        EXPECT_EQ(draft.baseURL, QStringLiteral("http://before.test/"));
        EXPECT_EQ(rowsText(draft.headers), QStringList {"Kept=1"});
        EXPECT_EQ(draft.body.textValue(), QStringLiteral("kept"));
    }
}

TEST_F(CurlCommandImportTest, TheDraftsOptionsAreNotTheCommands)
{
    RequestDraft draft;
    draft.options().setFollowRedirects(false);
    draft.options().setValidateTLSCertificates(true);
    draft.options().setTimeoutInSeconds(7);
    draft.options().setHTTPVersion(RequestHTTPVersion::http10);
    import(draft, QStringLiteral("curl -L --max-redirs 2 -k -m 5 --http2 --compressed http://h.test/"));
    EXPECT_EQ(draft.baseURL, QStringLiteral("http://h.test/"));
    EXPECT_FALSE(draft.options().followRedirects());
    EXPECT_TRUE(draft.options().validateTLSCertificates());
    EXPECT_EQ(draft.options().timeoutInSeconds(), 7u);
    EXPECT_EQ(draft.options().httpVersion(), RequestHTTPVersion::http10);
}

} // namespace
} // namespace vardun
