// curl command lines read into their document, and captured requests written
// as curl commands that real curl (run by bash, dash and zsh, as a script and
// as pasted at the prompt) sends to a loopback origin.

#include "H2Peers.h"
#include "ProxyTestSupport.h"
#include "curl/CurlCommand.h"
#include "curl/CurlRender.h"
#include "curl/ShellWords.h"
#include "har/HarReader.h"
#include "ffi/Boundary.h"
#include "http/MessageFactory.h"
#include "json/JsonDocument.h"
#include "tests/support/Skips.h"
#include "text/StringOrder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>

namespace {

using ostra::curl::parseCommand;
namespace http = ostra::http;

// The document flattened to "request.url" -> raw JSON text of the value
// (objects are walked, arrays and scalars kept as written).
std::map<std::string, std::string> flatten(const std::string& json)
{
    auto doc = ostra::json::Document::parse(json);
    std::map<std::string, std::string> out;
    std::function<void(size_t, const std::string&)> walk = [&](size_t at, const std::string& path) {
        if (doc->typeAt(at) == ostra::json::Type::object) {
            doc->forEachMember(at, [&](size_t key, size_t value) {
                walk(value, (path.empty() ? "" : path + ".") + doc->decodeString(key));
                return true;
            });
        } else {
            out[path] = std::string(doc->rawAt(at));
        }
    };
    walk(doc->root(), "");
    return out;
}

std::string toJsonOf(const std::string& command)
{
    ostra_error* err = nullptr;
    ostra_boxed_str json = ostra_curl_command_to_json(command.c_str(), &err);
    if (err) {
        ostra_boxed_str message = ostra_error_msg(err);
        std::string text(message.ptr, message.len);
        ostra_boxed_str_free(message.ptr, message.len);
        ostra_error_free(err);
        ADD_FAILURE() << command << " failed: " << text;
        return "{}";
    }
    std::string text(json.ptr, json.len);
    ostra_boxed_str_free(json.ptr, json.len);
    return text;
}

constexpr const char* kAbsent = "<absent>";

struct CurlParseCase {
    std::string command;
    std::vector<std::pair<std::string, std::string>> expected; // path -> raw JSON, or kAbsent
};

TEST(CurlCommandParse, DocumentOfASimpleCommandHasEveryRequiredKeyAndNoDefaults)
{
    const auto fields = flatten(toJsonOf("curl example.test"));
    const std::map<std::string, std::string> expected {
        {"request.url", R"("http://example.test/")"},
        {"request.baseUrl", R"("http://example.test/")"},
        {"request.urlQuery", "[]"},
        {"request.method", R"("GET")"},
        {"request.methodSource", R"("implicit")"},
        {"request.headers", "[]"},
        {"options.resolve", "[]"},
        {"options.redirect.enabled", "false"},
        {"options.compressed", "false"},
        {"options.insecure", "false"},
    };
    EXPECT_EQ(fields, expected);
}

TEST(CurlCommandParse, FieldsQuotingAndOptions)
{
    const std::vector<CurlParseCase> cases = {
        // Quoting forms.
        {R"(curl 'https://h.test/a?x=1&y=%20z+w&&flag' -H 'X-A: it'\''s')",
         {{"request.url", R"("https://h.test/a?x=1&y=%20z+w&&flag")"},
          {"request.baseUrl", R"("https://h.test/a")"},
          {"request.urlQuery", R"([{"name":"x","value":"1"},{"name":"y","value":" z w"},{"name":"flag","value":""}])"},
          {"request.headers", R"([{"name":"X-A","value":"it's"}])"}}},
        {R"(curl "http://h.test/" -H "X-Q: \"q\" \\ \$HOME \`x\` \n")",
         {{"request.headers", R"([{"name":"X-Q","value":"\"q\" \\ $HOME `x` \\n"}])"}}},
        {R"(curl http://h.test/ --data-binary $'a\nb\t\x41\u00e9\101\'q\\\cA\z')",
         {{"request.body.parts", R"([{"type":"dataBinary","value":"a\nb\tAéA'q\\\u0001\\z"}])"}}},
        {R"(curl http://h.test/ -d $'ab\x00cd'ef -H $"X-L: \"v\"")",
         {{"request.body.parts", R"([{"type":"data","value":"abef"}])"},
          {"request.headers", R"([{"name":"X-L","value":"\"v\""}])"}}},
        {R"(curl http://h.test/ -H X-B:\ one\ two -d "" -d '' -d a\'b)",
         {{"request.headers", R"([{"name":"X-B","value":"one two"}])"},
          {"request.body.parts",
           R"([{"type":"data","value":""},{"type":"data","value":""},{"type":"data","value":"a'b"}])"}}},
        // Continuations, LF and CR LF, in and out of quotes; a comment.
        {"curl http://h.test/ \\\n  -H 'A: 1' \\\r\n  -X PUT \\\n  -d \"x\\\ny\" # the end",
         {{"request.method", R"("PUT")"},
          {"request.methodSource", R"("requestOption")"},
          {"request.headers", R"([{"name":"A","value":"1"}])"},
          {"request.body.parts", R"([{"type":"data","value":"xy"}])"}}},
        // Combined short flags and attached values.
        {"curl -sSLk -XPOST -HAccept:x -uu:p http://h.test/",
         {{"request.method", R"("POST")"},
          {"request.methodSource", R"("requestOption")"},
          {"request.headers", R"([{"name":"Accept","value":"x"}])"},
          {"request.authorization.type", R"("basic")"},
          {"request.authorization.userinfo", R"("u:p")"},
          {"options.redirect.enabled", "true"},
          {"options.redirect.source", R"("locationOption")"},
          {"options.insecure", "true"}}},
        // Method sources.
        {"curl -I http://h.test/", {{"request.method", R"("HEAD")"}, {"request.methodSource", R"("headOption")"}}},
        {"curl -d a=1 http://h.test/", {{"request.method", R"("POST")"}, {"request.methodSource", R"("dataOption")"}}},
        {"curl --json {} http://h.test/",
         {{"request.method", R"("POST")"}, {"request.methodSource", R"("jsonOption")"}}},
        {"curl -F f=@x http://h.test/", {{"request.method", R"("POST")"}, {"request.methodSource", R"("formOption")"}}},
        {"curl -T up.bin http://h.test/",
         {{"request.method", R"("PUT")"},
          {"request.methodSource", R"("uploadFileOption")"},
          {"request.body.parts", R"([{"type":"uploadFile","path":"up.bin"}])"}}},
        {"curl -d x -X PATCH -I http://h.test/",
         {{"request.method", R"("PATCH")"}, {"request.methodSource", R"("requestOption")"}}},
        // --get moves the data options into the query; forms stay.
        {"curl -G -d a=1 --data-urlencode 'b=x y&' --data-urlencode =c/d --data-urlencode e~ http://h.test/p",
         {{"request.url", R"("http://h.test/p?a=1&b=x%20y%26&c%2Fd&e~")"},
          {"request.baseUrl", R"("http://h.test/p")"},
          {"request.urlQuery",
           R"([{"name":"a","value":"1"},{"name":"b","value":"x y&"},{"name":"c/d","value":""},{"name":"e~","value":""}])"},
          {"request.method", R"("GET")"},
          {"request.methodSource", R"("getOption")"},
          {"request.body", kAbsent}}},
        {"curl --get 'h.test:8080?q=1#frag' --json z=2",
         {{"request.url", R"("http://h.test:8080/?q=1&z=2")"}, {"request.baseUrl", R"("http://h.test:8080/")"}}},
        // Every body option, in order, values as written.
        {"curl http://h.test/ --data a --data-ascii b --data-binary @file --data-raw @r --data-urlencode c "
         "--json '{}' -F f=1 --form-string g=2 --form-escape -T up.txt",
         {{"request.body.formEscape", "true"},
          {"request.body.parts",
           R"([{"type":"data","value":"a"},{"type":"dataAscii","value":"b"},{"type":"dataBinary","value":"@file"},)"
           R"({"type":"dataRaw","value":"@r"},{"type":"dataUrlEncode","value":"c"},{"type":"json","value":"{}"},)"
           R"({"type":"form","value":"f=1"},{"type":"formString","value":"g=2"},{"type":"uploadFile","path":"up.txt"}])"}}},
        // Authorization.
        {"curl --digest -u user http://h.test/",
         {{"request.authorization.type", R"("digest")"}, {"request.authorization.userinfo", R"("user")"}}},
        {"curl --digest http://h.test/",
         {{"request.authorization.type", R"("digest")"}, {"request.authorization.userinfo", kAbsent}}},
        {"curl --digest --basic -u a: http://h.test/", {{"request.authorization.type", R"("basic")"}}},
        // The remaining request fields.
        {"curl -A agent/1 -e https://from.test/ -b a=1 -b b=2 -r 0-99 --request-target '*' --http1.0 http://h.test/",
         {{"request.userAgent", R"("agent/1")"},
          {"request.referer", R"("https://from.test/")"},
          {"request.cookie", R"("a=1; b=2")"},
          {"request.range", R"("0-99")"},
          {"request.requestTarget", R"("*")"},
          {"request.httpVersion", R"("http10")"}}},
        {"curl --http1.1 http://h.test/", {{"request.httpVersion", R"("http11")"}}},
        {"curl --http2 http://h.test/", {{"request.httpVersion", R"("http2")"}}},
        {"curl --http2 --no-http2 http://h.test/", {{"request.httpVersion", kAbsent}}},
        // Transfer options.
        {"curl -4 --resolve h.test:443:127.0.0.1,[::1] --resolve +o.test:80:127.0.0.2 --follow --max-redirs 0 "
         "--compressed --connect-timeout 2.5 -m 10 --expect100-timeout .5 -x http://127.0.0.1:3128 "
         "--noproxy localhost,.test --url http://h.test/",
         {{"options.addressFamily", R"("ipv4")"},
          {"options.resolve", R"([{"host":"h.test","port":"443","addresses":["127.0.0.1","::1"]},)"
                              R"({"host":"o.test","port":"80","addresses":["127.0.0.2"]}])"},
          {"options.redirect.enabled", "true"},
          {"options.redirect.source", R"("followOption")"},
          {"options.redirect.maxRedirects", "0"},
          {"options.compressed", "true"},
          {"options.timeouts.connectTimeout", R"("2.5")"},
          {"options.timeouts.maxTime", R"("10")"},
          {"options.timeouts.expect100Timeout", R"(".5")"},
          {"options.proxy.url", R"("http://127.0.0.1:3128")"},
          {"options.proxy.noProxy", R"("localhost,.test")"}}},
        {"curl -6 -L --no-location --max-redirs 4294967295 http://h.test/",
         {{"options.addressFamily", R"("ipv6")"},
          {"options.redirect.enabled", "false"},
          {"options.redirect.source", kAbsent},
          {"options.redirect.maxRedirects", "4294967295"}}},
        // Headers: "Name;" is an empty value, "Name:" a removal, no colon nothing.
        {"curl -H 'X-E;' -H 'Accept:' -H junk -H 'X-T:  v  ' http://h.test/",
         {{"request.headers", R"([{"name":"X-E","value":""},{"name":"X-T","value":"v"}])"}}},
        // Harmless options, "--", globbing off, the rest of a pipeline.
        {"curl -s -S -v -i -o out.txt -w '%{http_code}' -D - --retry 3 -c jar -# -f --globoff -- 'http://h.test/[1]' > x 2>&1 | jq .",
         {{"request.url", R"("http://h.test/[1]")"}}},
        {"curl -g 'http://h.test/{a,b}' ; echo done", {{"request.url", R"("http://h.test/{a,b}")"}}},
        {"curl 'http://[::1]:8080/x' && curl other", {{"request.url", R"("http://[::1]:8080/x")"}}},
        {"/usr/bin/curl HTTPS://h.test", {{"request.url", R"("https://h.test/")"}}},
        {"curl http://h.test/ -s \\\n  -k \\", {{"options.insecure", "true"}}},
        {"curl 'http://u:p@h.test/?a' -H 'X: é'",
         {{"request.url", R"("http://u:p@h.test/?a")"}, {"request.headers", R"([{"name":"X","value":"é"}])"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto fields = flatten(toJsonOf(c.command));
        for (const auto& [path, value] : c.expected) {
            const auto it = fields.find(path);
            if (value == kAbsent) {
                EXPECT_EQ(it, fields.end()) << path;
                continue;
            }
            ASSERT_NE(it, fields.end()) << path;
            EXPECT_EQ(it->second, value) << path;
        }
    }
}

TEST(CurlCommandParse, RefusalsNameTheirCause)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Not a curl command"},
        {"wget http://h.test/", "Not a curl command"},
        {"curl", "The curl command has no URL"},
        {"curl -s", "The curl command has no URL"},
        {"curl http://a.test/ http://b.test/", "Unsupported curl command: more than one URL"},
        {"curl http://a.test/ --next http://b.test/", "Unsupported curl option: --next"},
        {"curl -K cfg http://a.test/", "Unsupported curl option: -K"},
        {"curl -sZ http://a.test/", "Unsupported curl option: -Z"},
        {"curl --header=X:1 http://a.test/", "Unsupported curl option: --header=X:1"},
        {"curl --oauth2-bearer t http://a.test/", "Unsupported curl option: --oauth2-bearer"},
        {"curl 'http://a.test/{x,y}'", "URL globbing"},
        {"curl 'http://a.test/[1-3]'", "URL globbing"},
        {"curl http://a.test/ -H", "The curl option -H needs a value"},
        {"curl http://a.test/ --data", "The curl option --data needs a value"},
        {"curl 'http://a.test/", "Unterminated single quote"},
        {"curl \"http://a.test/", "Unterminated double quote"},
        {"curl $'http://a.test/", "Unterminated $' quote"},
        {"curl http://a.test/ -H \"Authorization: Bearer $TOKEN\"", "Unsupported shell expansion: $TOKEN"},
        {"curl $(cat url.txt)", "Unsupported shell expansion: $("},
        {"curl `cat url.txt`", "Unsupported shell expansion: `"},
        {"curl http://a.test/ -d @- <<EOF", "Unsupported shell syntax: <<"},
        {"curl ftp://a.test/", "Unsupported URL scheme: ftp"},
        {"curl http:///path", "Invalid URL"},
        {"curl http://a.test:99999/", "Invalid URL"},
        {"curl --max-redirs -2 http://a.test/", "--max-redirs"},
        {"curl --max-redirs 4294967296 http://a.test/", "--max-redirs"},
        {"curl -m abc http://a.test/", "Invalid value for the curl option -m: abc"},
        {"curl --connect-timeout 1.2.3 http://a.test/", "--connect-timeout"},
        {"curl --resolve a.test:80 http://a.test/", "--resolve"},
        {"curl --resolve -a.test:80 http://a.test/", "--resolve removing"},
        {"curl -H @headers.txt http://a.test/", "--header read from a file"},
        {"curl -G -d @q.txt http://a.test/", "--get with --data read from a file"},
        {"curl -G --data-urlencode n@q.txt http://a.test/", "--get with --data-urlencode read from a file"},
        {"curl --data-binary $'\\xff' http://a.test/", "the value of --data-binary is not UTF-8 text"},
        {"curl -H $'X: \\xc3' http://a.test/", "a --header value is not UTF-8 text"},
    };
    for (const auto& [command, expected] : cases) {
        SCOPED_TRACE(command);
        try {
            parseCommand(command);
            // Some refusals come from writing the document.
            ostra::curl::toJson(parseCommand(command));
            ADD_FAILURE() << "accepted";
        } catch (const ostra::EngineFailure& e) {
            EXPECT_NE(e.message().find(expected), std::string::npos) << e.message();
        }
    }
}

TEST(CurlCommandParse, EntryPointReportsFailuresThroughTheErrorSlot)
{
    for (const char* command : {static_cast<const char*>(nullptr), "curl --next"}) {
        ostra_error* err = nullptr;
        const ostra_boxed_str json = ostra_curl_command_to_json(command, &err);
        EXPECT_EQ(json.ptr, nullptr);
        ASSERT_NE(err, nullptr);
        ostra_boxed_str message = ostra_error_msg(err);
        EXPECT_GT(message.len, 0u);
        ostra_boxed_str_free(message.ptr, message.len);
        ostra_error_free(err);
    }
}

// Whether `text` is UTF-8 as the application reads a copied command (it
// refuses one that is not), checked here by Unicode's table of well-formed
// byte sequences rather than by the renderer's idea of what may stand in
// quotes: no stray or missing continuation byte, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool isUtf8(std::string_view text)
{
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // the second byte's range
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (at + length > text.size())
            return false;
        for (size_t i = 1; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[at + i]);
            if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF))
                return false;
        }
        at += length;
    }
    return true;
}

TEST(CurlCommandShellWords, TheUtf8CheckRefusesWhatIsNotUtf8)
{
    for (const std::string text : {"caf\xC3\xA9", "\xE2\x9C\x93", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\x7F"})
        EXPECT_TRUE(isUtf8(text)) << text;
    for (const std::string text : {"caf\xE9", "\x80", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80",
                                   "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xE2\x9C"})
        EXPECT_FALSE(isUtf8(text)) << text;
}

// The shells a copied command runs in: each reads it from a script file, and
// bash and zsh also as pasted at their prompt (interactive, where "!"
// recalls history and zsh reads "#" as text). A paste reaches the prompt as
// the terminal's bracketed paste hands it over, its text as it is: a tab in
// it completes nothing.
struct Shell {
    const char* name;
    const char* program;
    bool pasted = false;
};

const std::vector<Shell> kShells = {
    {"bash", "bash"}, {"dash", "dash"}, {"zsh", "zsh"}, {"bash, pasted", "bash", true}, {"zsh, pasted", "zsh", true},
};

// Those of kShells whose program is installed; missingShells() names the
// others, for the skip that follows their runs.
std::vector<Shell> installedShells()
{
    std::vector<Shell> out;
    for (const auto& shell : kShells) {
        if (vardun::testing::notInstalled({shell.program}).empty())
            out.push_back(shell);
    }
    return out;
}

std::string missingShells()
{
    return vardun::testing::notInstalled({"bash", "dash", "zsh"});
}

// The command line that runs `script` in `shell`, without the user's
// start-up files; its status is that of the script's last command.
std::string running(const Shell& shell, const std::filesystem::path& script)
{
    const std::string program = shell.program;
    if (!shell.pasted)
        return program + " " + script.string() + " </dev/null";
    // Lines read from a pipe, as typed: zsh edits no line there, bash is
    // told not to.
    const std::string options = program == "zsh" ? " -f -i" : " --norc --noprofile --noediting -i";
    return program + options + " <" + script.string() + " >/dev/null 2>&1";
}

TEST(CurlCommandShellWords, QuotedWordsReadBackUnchanged)
{
    const std::vector<std::string> words = {
        "plain",
        "",
        "with space",
        "it's",
        "\"double\"",
        "$HOME `x` \\ !",
        "tab\there",
        "new\nline",
        "caf\xC3\xA9",
        std::string("bytes\x01\x7F\x80\xFF", 8),
        "\xC2\x85",
        "=lead",
        "@file",
        "%{x}",
        "a'b\\'c",
        "*?[]{}~#;&|<>()",
        "{\n  \"name\": \"x\"\n}\n",
        "trail\n\n",
        std::string("\x01\n\x02\n", 4),
        "caf\xE9 'q' \xE9\xE9",
        "%\x80%%\\",
        "\x1B[0m",
        "-\xFF",
        "!! !$ ^a^b",
        "\xC4\x83\xC5\x9F \x83\x9B\xA1",
    };
    std::string line = "curl";
    for (const auto& word : words)
        line += " " + ostra::curl::quoteShellWord(word);
    const auto back = ostra::curl::splitShellWords(line);
    ASSERT_EQ(back.size(), words.size() + 1);
    for (size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(back[i + 1], words[i]) << i;
    // Text, in whatever shell runs it: no byte outside ASCII's printable
    // range but line breaks and tabs, and nothing only bash reads; UTF-8
    // whatever bytes the words hold.
    EXPECT_TRUE(ostra::curl::isShellText(line)) << line;
    EXPECT_TRUE(isUtf8(line)) << line;
    EXPECT_EQ(line.find("$'"), std::string::npos) << line;
    // What the shells themselves read back.
    const auto dir = proxytest::scratchDirectory("vardun-curl-words");
    const auto script = dir / "words.sh";
    const auto out = dir / "words.out";
    std::ofstream(script) << "unset HISTFILE\nprintf '%s\\0' " << line.substr(5) << " > " << out.string() << "\n";
    std::string expected;
    for (const auto& word : words)
        expected += word + '\0';
    for (const auto& shell : installedShells()) {
        SCOPED_TRACE(shell.name);
        std::filesystem::remove(out);
        ASSERT_EQ(std::system(running(shell, script).c_str()), 0);
        std::ifstream in(out, std::ios::binary);
        const std::string printed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(printed, expected);
    }
    if (const auto missing = missingShells(); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
}

// ---- Rendering --------------------------------------------------------------

// An origin that records each request and answers it with an empty 200.
proxytest::OriginHandler recordingHandler()
{
    return [](proxytest::OriginConnection& c) -> boost::asio::awaitable<bool> {
        co_await c.readBody();
        co_await c.send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        co_return false;
    };
}

std::string render(const std::shared_ptr<http::Message>& request, uint32_t lineMode, bool version,
                   std::string* error = nullptr)
{
    ostra_message* handle = http::makeMessageHandle(request);
    ostra_error* err = nullptr;
    ostra_boxed_str text = ostra_request_to_curl_command(handle, {lineMode, version}, &err);
    ostra_message_free(handle);
    if (err) {
        ostra_boxed_str message = ostra_error_msg(err);
        const std::string m(message.ptr, message.len);
        ostra_boxed_str_free(message.ptr, message.len);
        ostra_error_free(err);
        if (error)
            *error = m;
        else
            ADD_FAILURE() << m;
        return {};
    }
    std::string out(text.ptr, text.len);
    ostra_boxed_str_free(text.ptr, text.len);
    return out;
}

// Runs the command with `shell` and the real curl, away from any user or
// proxy settings; answers the exit status.
int runWithShell(const std::string& command, const Shell& shell, const std::string& more = "")
{
    static int counter = 0;
    const auto dir = proxytest::scratchDirectory("vardun-curl-render");
    const auto script = dir / ("command-" + std::to_string(++counter) + ".sh");
    std::ofstream(script, std::ios::binary)
        << "unset HISTFILE http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy no_proxy NO_PROXY\n"
        << "export HOME=" << dir.string() << " CURL_HOME=" << dir.string() << " XDG_CONFIG_HOME=" << dir.string()
        << "\n"
        << command << " --silent --max-time 20 " << (more.empty() ? "--output /dev/null" : more) << "\n";
    return std::system(running(shell, script).c_str());
}

std::vector<http::HeaderField> withoutFraming(const std::vector<http::HeaderField>& fields)
{
    std::vector<http::HeaderField> out;
    for (const auto& f : fields) {
        if (!ostra::equalsAsciiCaseInsensitive(f.name, "Content-Length")
            && !ostra::equalsAsciiCaseInsensitive(f.name, "Transfer-Encoding"))
            out.push_back(f);
    }
    return out;
}

std::string headString(const std::vector<http::HeaderField>& fields)
{
    std::string out;
    for (const auto& f : fields)
        out += f.name + ": " + f.value + "\n";
    return out;
}

struct RenderCase {
    std::string name;
    std::string head; // start line (with PORT for the origin's port) and fields, without the blank line
    std::string body;
    std::string expectedBody; // what the origin must read; the body unless set
};

std::string withPort(std::string text, uint16_t port)
{
    const std::string p = std::to_string(port);
    for (size_t at = text.find("PORT"); at != std::string::npos; at = text.find("PORT", at + p.size()))
        text.replace(at, 4, p);
    return text;
}

TEST(CurlCommandRender, RealCurlSendsTheCapturedRequestAgain)
{
    static const char kBinaryStart[] = "\x1f\x8b\x08\x00 'q' \"dq\" \\ $HOME `x` % \x00\x01\xff\r\n@";
    std::string binary(kBinaryStart, sizeof kBinaryStart - 1);
    binary += std::string(2000, 'z');
    auto post = [](std::string_view type, size_t length) {
        return "POST http://127.0.0.1:PORT/post HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: " + std::string(type)
               + "\r\nContent-Length: " + std::to_string(length);
    };
    static const std::string kDashFirst("-v\0dash first\n", 14);
    auto multipart = [](std::string_view content) {
        return "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n"
               "Content-Type: application/octet-stream\r\n\r\n"
               + std::string(content) + "\r\n--XyZ--\r\n";
    };
    const std::string multipartWithNul = multipart(std::string("\0\x01 -- %s \\ '", 12));
    const std::string largeMultipart = multipart(std::string(70 * 1024, 'm'));
    static const std::string kPrettyJson = "{\n  \"name\": \"caf\xc3\xa9\",\n\t\"n\": [1, 2]\n}\n";
    const std::vector<RenderCase> cases = {
        {"get with odd header values",
         "GET http://127.0.0.1:PORT/a/b?x=1&y=%20z HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nUser-Agent: test/1\r\n"
         "Accept: */*\r\nX-Quotes: it's \"q\" $HOME `x` \\ !\r\nX-Latin: caf\xe9\r\nX-Empty:\r\nX-Dup: 1\r\nX-Dup: 2\r\n"
         "X-Tab: a\tb\r\nX-Bytes: \x80\xff'q' \xc3\xa9%%s",
         "", ""},
        {"binary coded body with nul",
         "POST http://127.0.0.1:PORT/upload HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: application/octet-stream\r\n"
         "Content-Encoding: gzip\r\nContent-Length: "
             + std::to_string(binary.size()),
         binary, ""},
        {"put, at sign first, no content type or default headers",
         "PUT http://127.0.0.1:PORT/p HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 9", "@not-file", ""},
        {"head", "HEAD http://127.0.0.1:PORT/h HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nAccept: text/html", "", ""},
        {"delete with an empty declared body",
         "DELETE http://127.0.0.1:PORT/d HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 0", "", ""},
        {"get with a body", "GET http://127.0.0.1:PORT/g HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Length: 3", "abc",
         ""},
        {"chunked upload, literal path",
         "PATCH http://127.0.0.1:PORT/a/../b[1]/./c?x={y} HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n"
         "Content-Type: text/plain; charset=utf-8\r\nTransfer-Encoding: chunked",
         "5\r\nhello\r\n7\r\n, world\r\n0\r\n\r\n", "hello, world"},
        {"body larger than one argument may be",
         "POST http://127.0.0.1:PORT/large HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nContent-Type: text/plain\r\n"
         "Expect: 100-continue\r\nContent-Length: 200000",
         std::string(200000, 'L'), ""},
        {"origin form with host", "OPTIONS /o?q HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX-Mixed: \xc3\xa9t\xc3\xa9", "",
         ""},
        // No body may be read as an option, by printf or by curl.
        {"dash first, with nul", post("text/plain", kDashFirst.size()), kDashFirst, ""},
        {"two dashes", post("text/plain", 2), "--", ""},
        {"dash and dollar", post("text/plain", 14), "-$HOME $(id) -", ""},
        {"an option's name", post("text/plain", 9), "--verbose", ""},
        {"a dollar quote's text", post("text/plain", 6), "$'x' -", ""},
        // The same through printf and the pipe, which a NUL needs.
        {"two dashes, with nul", post("text/plain", 3), std::string("--\0", 3), ""},
        {"dash and dollar, with nul", post("text/plain", 3), std::string("-$\0", 3), ""},
        {"an option's name, with nul", post("text/plain", 10), std::string("--verbose\0", 10), ""},
        {"multipart with nul", post("multipart/form-data; boundary=XyZ", multipartWithNul.size()), multipartWithNul,
         ""},
        {"multipart over 64 KiB", post("multipart/form-data; boundary=XyZ", largeMultipart.size()), largeMultipart, ""},
        // Text with line breaks and tabs goes in quotes; other controls and
        // bytes that are not UTF-8 through printf.
        {"pretty json", post("application/json", kPrettyJson.size()), kPrettyJson, ""},
        {"line breaks at the end", post("text/plain", 6), "a\n\n\n\n\n", ""},
        {"crlf lines", post("text/plain", 10), "a=1\r\nb=2\r\n", ""},
        {"latin-1 text", post("text/plain; charset=iso-8859-1", 12), "caf\xe9 'cr\xe8me'", ""},
        {"escape sequence and backslashes", post("text/plain", 12), "\x1b[0m \\n \\x41", ""},
        {"dash first, not utf-8", post("text/plain", 3), "-\xff\n", ""},
        // What zsh or a shell's prompt could read otherwise: "=word" names a
        // program's path to zsh, "!" recalls history at the prompt, and bytes
        // 0x83 to 0x9F are zsh's own marks inside its strings.
        {"equals first", post("text/plain", 3), "=ls", ""},
        {"history and the prompt's marks",
         post("text/plain", 23) + "\r\nX-History: !! !$ ^a^b #c\r\nX-Marks: \x83\x9b\x9f\xa1 \xc4\x83\xc5\x9f",
         "!! !-1 !$ ^a^b\n#c =ls ~", ""},
        {"the marks, with nul", post("application/octet-stream", 5), std::string("\x83\0\x9b\xc4\x83", 5), ""},
    };
    proxytest::Origin origin(recordingHandler());
    size_t served = 0;
    for (const auto& c : cases) {
        for (uint32_t lineMode : {0u, 1u}) {
            SCOPED_TRACE(c.name + (lineMode ? " (multiline)" : " (one line)"));
            const std::string wire = withPort(c.head, origin.port()) + "\r\n\r\n" + c.body;
            auto parsed = http::parseMessage(http::Message::Kind::request, wire);
            ASSERT_TRUE(parsed.complete);
            const auto& request = *parsed.message;
            const std::string command = render(parsed.message, lineMode, false);
            ASSERT_FALSE(command.empty());
            EXPECT_EQ(command.find(" \\\n  ") != std::string::npos, lineMode == 1) << command;
            // Text the application can copy, whatever bytes the request holds.
            EXPECT_TRUE(isUtf8(command)) << command;
            // Only a body that is not text goes through printf and the pipe.
            const std::string& sentBody = c.expectedBody.empty() ? c.body : c.expectedBody;
            EXPECT_EQ(command.starts_with("printf "), !ostra::curl::isShellText(sentBody) || sentBody.size() > 65536)
                << command;
            for (const auto& shell : installedShells()) {
                SCOPED_TRACE(shell.name);
                ASSERT_EQ(runWithShell(command, shell), 0) << command;
                const auto requests = origin.requests();
                ASSERT_EQ(requests.size(), ++served) << command;
                const auto& seen = requests.back();
                EXPECT_EQ(seen.head.method, request.method) << command;
                EXPECT_EQ(seen.head.target, request.uri->pathAndQuery()) << command;
                EXPECT_EQ(seen.head.versionMinor, 1);
                EXPECT_EQ(headString(withoutFraming(seen.head.headers)),
                          headString(withoutFraming(request.headers.toVector())))
                    << command;
                const std::string expectedBody = c.expectedBody.empty() ? c.body : c.expectedBody;
                EXPECT_EQ(seen.body, expectedBody) << command;
                if (!expectedBody.empty() || request.headers.find("Content-Length")) {
                    EXPECT_EQ(proxytest::headerValue(seen.head.headers, "Content-Length"),
                              std::to_string(expectedBody.size()));
                }
            }

            // Read back by our own parser: the same method, URL and headers
            // (a body with NUL goes through printf and a pipe).
            if (command.starts_with("printf"))
                continue;
            const auto back = parseCommand(command);
            EXPECT_EQ(back.method, request.method);
            EXPECT_EQ(back.url, request.uri->string());
            std::vector<http::HeaderField> expectedHeaders;
            for (const auto& f : withoutFraming(request.headers.toVector())) {
                if (!(ostra::equalsAsciiCaseInsensitive(f.name, "Host") && f.value == *request.uri->hostPort()))
                    expectedHeaders.push_back(f);
            }
            std::vector<http::HeaderField> backHeaders;
            for (const auto& h : back.headers)
                backHeaders.push_back({h.name, h.value});
            EXPECT_EQ(headString(backHeaders), headString(expectedHeaders));
        }
    }
    if (const auto missing = missingShells(); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
}

// A request imported from a HAR file: its header text as the file wrote it,
// its body decoded as the file gave it, without the coding its head names.
TEST(CurlCommandRender, AnImportedRequestGoesAsTheFileGaveIt)
{
    proxytest::Origin origin(recordingHandler());
    const std::string authority = "127.0.0.1:" + std::to_string(origin.port());
    const auto flows = ostra::har::importBytes(R"({"log": {"entries": [{"request": {"method": "POST",
        "url": "http://)" + authority + R"(/up", "headers": [{"name": "Host", "value": ")"
                                               + authority + R"("},
        {"name": "X-User", "value": "Zoë Ünïcødé 日本語 😀"},
        {"name": "Content-Type", "value": "text/plain"}, {"name": "Content-Encoding", "value": "gzip"},
        {"name": "Content-Length", "value": "25"}],
        "postData": {"mimeType": "text/plain", "text": "hello"}}}]}})");
    ASSERT_EQ(flows.size(), 1u);
    const std::string command = render(flows[0]->request(), 0, false);
    EXPECT_EQ(command.find("Content-Encoding"), std::string::npos) << command;
    size_t served = 0;
    for (const auto& shell : installedShells()) {
        SCOPED_TRACE(shell.name);
        ASSERT_EQ(runWithShell(command, shell), 0) << command;
        const auto requests = origin.requests();
        ASSERT_EQ(requests.size(), ++served);
        const auto& seen = requests.back();
        EXPECT_EQ(seen.body, "hello");
        EXPECT_EQ(proxytest::headerValue(seen.head.headers, "X-User"), "Zoë Ünïcødé 日本語 😀");
        EXPECT_EQ(proxytest::headerValue(seen.head.headers, "Content-Encoding"), "");
    }
    if (const auto missing = missingShells(); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
}

TEST(CurlCommandRender, HttpVersionAndLayout)
{
    proxytest::Origin origin(recordingHandler());
    const std::string wire = withPort("GET http://127.0.0.1:PORT/v HTTP/1.0\r\nHost: 127.0.0.1:PORT\r\n"
                                      "User-Agent: u\r\nAccept: a\r\n\r\n",
                                      origin.port());
    auto parsed = http::parseMessage(http::Message::Kind::request, wire);
    const std::string port = std::to_string(origin.port());
    EXPECT_EQ(render(parsed.message, 0, false),
              "curl http://127.0.0.1:" + port + "/v -H 'User-Agent: u' -H 'Accept: a'");
    EXPECT_EQ(render(parsed.message, 1, true),
              "curl http://127.0.0.1:" + port + "/v \\\n  --http1.0 \\\n  -H 'User-Agent: u' \\\n  -H 'Accept: a'");
    // Line modes other than 1 are one line.
    EXPECT_EQ(render(parsed.message, 7, false), render(parsed.message, 0, false));
    const auto defaults = ostra_curl_command_render_options_default();
    EXPECT_EQ(defaults.line_mode, 0u);
    EXPECT_FALSE(defaults.include_http_version);

    size_t served = 0;
    for (const auto& shell : installedShells()) {
        SCOPED_TRACE(shell.name);
        ASSERT_EQ(runWithShell(render(parsed.message, 1, true), shell), 0);
        const auto requests = origin.requests();
        ASSERT_EQ(requests.size(), ++served);
        EXPECT_EQ(requests.back().head.versionMinor, 0);
    }
    if (const auto missing = missingShells(); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
}

// The fields the proxy takes off on the way never reached the origin, so the
// command leaves them out too; an upgrade keeps Upgrade and "Connection:
// Upgrade" as the proxy sends them.
TEST(CurlCommandRender, LeavesOutWhatTheProxyTakesOff)
{
    const std::string kRemovals = " -H User-Agent: -H Accept:";
    struct Case {
        const char* name;
        std::string fields; // after "GET http://o.test/ HTTP/1.1\r\nHost: o.test\r\n"
        std::string options;
    };
    const std::vector<Case> cases = {
        {"fields for the proxy and the connection",
         "Proxy-Connection: Keep-Alive\r\nKeep-Alive: timeout=5\r\nProxy-Authorization: Basic dTpw\r\n"
         "TE: trailers\r\nTrailer: X-Sum\r\nX-Kept: 1\r\n",
         " -H 'X-Kept: 1'" + kRemovals},
        {"names the Connection field lists, in any case",
         "Connection: close, x-hop\r\nX-Hop: 1\r\nconnection: User-Agent\r\nUser-Agent: u\r\nX-Kept: 2\r\n",
         " -H 'X-Kept: 2'" + kRemovals},
        {"an upgrade keeps Upgrade and says Upgrade alone in Connection",
         "Connection: keep-alive, Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nProxy-Connection: keep-alive\r\n",
         " -H 'Upgrade: websocket' -H 'Sec-WebSocket-Version: 13' -H 'Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=='"
         " -H 'Connection: Upgrade'"
             + kRemovals},
        {"Upgrade without an upgrade in Connection is the connection's",
         "Upgrade: h2c\r\nHTTP2-Settings: AAMAAABkAAQAAP__\r\nConnection: HTTP2-Settings\r\nAccept: a\r\n",
         " -H 'Accept: a' -H User-Agent:"},
        {"nothing for the proxy", "User-Agent: u\r\nAccept: a\r\nX-Kept: 3\r\n",
         " -H 'User-Agent: u' -H 'Accept: a' -H 'X-Kept: 3'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = http::parseMessage(http::Message::Kind::request,
                                         "GET http://o.test/ HTTP/1.1\r\nHost: o.test\r\n" + c.fields + "\r\n");
        ASSERT_TRUE(parsed.complete);
        EXPECT_EQ(render(parsed.message, 0, false), "curl http://o.test/" + c.options);
    }
    // HTTP/2 has one TE value, which the proxy sends to a server of that
    // version and gRPC servers ask for.
    http::MessageParts grpc;
    grpc.version = http::HttpVersion::http2;
    grpc.method = "POST";
    grpc.url = "https://o.test/Service/Call";
    grpc.headers = {{":method", "POST"},        {":scheme", "https"}, {":authority", "o.test"},
                    {":path", "/Service/Call"}, {"te", "trailers"},   {"content-type", "application/grpc"}};
    grpc.body = std::string("\0\0\0\0\0", 5);
    EXPECT_EQ(render(http::buildMessage(grpc), 0, false),
              "printf '\\000\\000\\000\\000\\000' | curl https://o.test/Service/Call -H 'te: trailers' "
              "-H 'content-type: application/grpc'"
                  + kRemovals + " --data-binary '@-'");
    // A body's Content-Type named by Connection did not reach the origin:
    // curl must not add its own either.
    auto form = http::parseMessage(http::Message::Kind::request,
                                   "POST http://o.test/ HTTP/1.1\r\nHost: o.test\r\nConnection: Content-Type\r\n"
                                   "Content-Type: text/plain\r\nContent-Length: 1\r\n\r\nx");
    EXPECT_EQ(render(form.message, 0, false), "curl http://o.test/" + kRemovals + " -H Content-Type: --data-binary x");
}

// The Host field as the proxy sent it: a request in absolute form goes to
// the URL's server with that server's name, whatever its Host said.
TEST(CurlCommandRender, HostIsTheOneTheProxySent)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GET http://o.test/ HTTP/1.1\r\nHost: other.test", "curl http://o.test/"},
        {"GET http://o.test:8080/ HTTP/1.1\r\nHost: o.test", "curl http://o.test:8080/"},
        // The same server, written otherwise: sent as written.
        {"GET http://o.test/ HTTP/1.1\r\nHost: O.test:80", "curl http://o.test/ -H 'Host: O.test:80'"},
        // Origin form: the URL is the Host's.
        {"GET /p HTTP/1.1\r\nHost: other.test:8080", "curl http://other.test:8080/p"},
    };
    for (const auto& [head, command] : cases) {
        SCOPED_TRACE(head);
        auto parsed = http::parseMessage(http::Message::Kind::request, head + "\r\n\r\n");
        ASSERT_TRUE(parsed.complete);
        EXPECT_EQ(render(parsed.message, 0, false), command + " -H User-Agent: -H Accept:");
    }
}

// curl through the proxy (it sends Proxy-Connection there), then the copied
// command run by curl straight to the origin: the origin reads the same head
// both times.
class CurlThroughProxyTest : public proxytest::ProxyTestBase {};

TEST_F(CurlThroughProxyTest, TheCopiedCommandSendsWhatTheOriginReceived)
{
    proxytest::Origin origin(recordingHandler());
    const std::string base = "http://127.0.0.1:" + std::to_string(origin.port());
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"/plain",
         {"-U", "user:secret", "-H", "Connection: X-Hop", "-H", "X-Hop: 1", "-H", "Keep-Alive: timeout=5", "-H",
          "X-Kept: yes"}},
        {"/socket",
         {"-H", "Connection: Upgrade", "-H", "Upgrade: websocket", "-H", "Sec-WebSocket-Version: 13", "-H",
          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="}},
        // The URL's server gets its own name as Host, whatever the client
        // wrote there.
        {"/other-host", {"-H", "Host: other.example", "-H", "X-Kept: 1"}},
        {"/other-port", {"-H", "Host: 127.0.0.1:1"}},
    };
    size_t served = 0;
    for (const auto& [path, options] : cases) {
        SCOPED_TRACE(path);
        const std::string url = base + path;
        std::vector<std::string> args = {"-x", proxyUrl(), "-v"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(url);
        const auto sent = proxytest::runCurl(args);
        ASSERT_EQ(sent.exitCode, 0) << sent.err;
        EXPECT_NE(sent.err.find("> Proxy-Connection: Keep-Alive"), std::string::npos) << sent.err;
        const auto events = proxytest::waitForFlow(url, proxytest::Kind::responseEnd);
        ASSERT_FALSE(events.empty());
        const auto& request = events[0].request;
        EXPECT_EQ(proxytest::headerValue(request->headers, "Proxy-Connection"), "Keep-Alive") << "as recorded";

        const std::string command = render(request, 0, false);
        EXPECT_EQ(command.find("Proxy-"), std::string::npos) << command;
        const auto viaProxy = origin.requests();
        ASSERT_EQ(viaProxy.size(), ++served);
        const auto throughProxy = viaProxy.back().head;
        for (const auto& shell : installedShells()) {
            SCOPED_TRACE(shell.name);
            ASSERT_EQ(runWithShell(command, shell), 0) << command;
            const auto requests = origin.requests();
            ASSERT_EQ(requests.size(), ++served) << command;
            const auto& copied = requests.back().head;
            EXPECT_EQ(copied.target, throughProxy.target);
            EXPECT_EQ(headString(copied.headers), headString(throughProxy.headers)) << command;
        }
    }
    if (const auto missing = missingShells(); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
}

// An HTTP/2 server gets "te: trailers" from the proxy whatever the client
// sent: the copied command, run straight to it, sends the same fields.
TEST_F(CurlThroughProxyTest, AnHttp2ServerReadsTheSameFieldsFromTheCopiedCommand)
{
    proxytest::H2Origin origin({"--h2-only"});
    ASSERT_NE(origin.port(), 0);
    const auto dir = proxytest::scratchDirectory("vardun-curl-h2");
    auto sortedFields = [](const std::string& json) {
        auto fields = nlohmann::json::parse(json, nullptr, false);
        std::vector<std::string> out;
        EXPECT_TRUE(fields.is_array()) << json;
        if (!fields.is_array())
            return out;
        for (const auto& field : fields)
            out.push_back(field[0].get<std::string>() + ": " + field[1].get<std::string>());
        std::sort(out.begin(), out.end());
        return out;
    };
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"an HTTP/1.1 client", {"--http1.1", "-H", "X-Kept: 1"}},
        {"an HTTP/1.1 client's own TE", {"--http1.1", "-H", "TE: gzip", "-H", "Connection: TE"}},
        {"an HTTP/2 client", {"--http2", "-H", "X-Kept: 2"}},
        {"an HTTP/2 client's own te", {"--http2", "-H", "te: trailers"}},
    };
    const std::string url = proxytest::httpsUrlOf("localhost", origin.port(), "/seen");
    for (const auto& [name, options] : cases) {
        SCOPED_TRACE(name);
        proxytest::EngineEvents::shared().clear();
        std::vector<std::string> args = {"-x", proxyUrl(), "--cacert", proxytest::authorities().proxyPemPath, "-s"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(url);
        const auto sent = proxytest::runCurl(args);
        ASSERT_EQ(sent.exitCode, 0) << sent.err;
        const auto received = sortedFields(sent.out);
        EXPECT_NE(std::find(received.begin(), received.end(), "te: trailers"), received.end());
        const auto events = proxytest::waitForFlow(url, proxytest::Kind::responseEnd);
        ASSERT_FALSE(events.empty());
        const std::string command = render(events[0].request, 0, false);
        const auto out = dir / "seen.json";
        for (const auto& shell : installedShells()) {
            SCOPED_TRACE(shell.name);
            std::filesystem::remove(out);
            ASSERT_EQ(runWithShell(command, shell, "--insecure --output " + out.string()), 0) << command;
            std::ifstream in(out, std::ios::binary);
            const std::string copied((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(sortedFields(copied), received) << command;
        }
    }
    if (const auto missing = missingShells(); !missing.empty())
        VARDUN_SKIP_NOT_INSTALLED() << missing;
}

TEST(CurlCommandRender, RefusesWhatItCannotReproduce)
{
    std::string big = "POST http://127.0.0.1:1/big HTTP/1.1\r\nHost: 127.0.0.1:1\r\nContent-Length: 70000\r\n\r\n";
    big += std::string(70000, 'b');
    const std::vector<std::tuple<std::string, std::string, size_t>> cases = {
        {big, "record limit", 64 * 1024},
        {"GET /no-host HTTP/1.1\r\n\r\n", "no full URL", 0},
        {"CONNECT 127.0.0.1:443 HTTP/1.1\r\nHost: 127.0.0.1:443\r\n\r\n", "no full URL", 0},
        {"POST http://127.0.0.1:1/cut HTTP/1.1\r\nHost: 127.0.0.1:1\r\nContent-Length: 10\r\n\r\nabc",
         "not received whole", 0},
    };
    std::string error;
    for (const auto& [wire, expected, limit] : cases) {
        SCOPED_TRACE(wire.substr(0, 40));
        auto parsed = http::parseMessage(http::Message::Kind::request, wire, nullptr, limit);
        EXPECT_EQ(render(parsed.message, 0, false, &error), "");
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
    // Imported: a body the file left out, or held only part of, is told
    // apart from one cut by the record limit when it was captured (our own
    // file says which); where the file gives no size, the head's length is
    // all there is to go by.
    const std::vector<std::pair<std::string, std::string>> imported = {
        {R"("bodySize": 10})", "not in the file this request came from"},
        {R"("bodySize": 10, "postData": {"mimeType": "text/plain", "text": "0123"}})",
         "Only part of the request body is in the file this request came from"},
        {R"("bodySize": -1, "postData": {"mimeType": "text/plain", "text": "0123"}})", "not received whole"},
        {R"("bodySize": 10, "postData": {"mimeType": "text/plain", "text": "0123"}},
            "_vardun": {"request": {"omittedBytes": 6}})",
         "Only part of the request body is in the file this request came from"},
        {R"("bodySize": 4, "postData": {"mimeType": "text/plain", "text": "0123"}},
            "_vardun": {"request": {"unrecordedBytes": 6}})",
         "record limit"},
        {R"("bodySize": 10}, "_vardun": {"request": {"omittedBytes": 10}})", "not in the file this request came from"},
    };
    for (const auto& [entry, expected] : imported) {
        SCOPED_TRACE(entry);
        const auto flows = ostra::har::importBytes(R"({"log": {"entries": [{"request": {"method": "POST",
            "url": "http://127.0.0.1:1/up", "headers": [{"name": "Content-Length", "value": "10"}], )"
                                                   + entry + "}]}}");
        ASSERT_EQ(flows.size(), 1u);
        EXPECT_EQ(render(flows[0]->request(), 0, false, &error), "");
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
    EXPECT_EQ(render(nullptr, 0, false, &error), "");
    EXPECT_NE(error.find("No request"), std::string::npos) << error;
    // A body that is still arriving.
    auto partial = std::make_shared<http::Message>();
    partial->method = "POST";
    partial->uri = ostra::Uri::parse("http://127.0.0.1:1/x");
    partial->body = std::make_shared<http::MessageBody>(http::runtimeBodies(), 0, "", std::nullopt);
    EXPECT_EQ(render(partial, 0, false, &error), "");
    EXPECT_NE(error.find("still being received"), std::string::npos) << error;
}

} // namespace
