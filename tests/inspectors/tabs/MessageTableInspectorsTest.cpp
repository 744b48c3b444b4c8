#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "foundation/widgets/SystemBeep.h"
#include "inspectors/CookiesInspectors.h"
#include "inspectors/InspectorKeys.h"
#include "inspectors/InspectorRegistry.h"
#include "inspectors/MessageHeadersInspector.h"
#include "inspectors/URLEncodedInspector.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/inspectors/tabs/InspectorTestMessages.h"
#include "tests/support/TestSupport.h"
#include "ui_common/CutPasteNotice.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace vardun {
namespace {

using testing::requestFromWire;
using testing::requestWithBody;
using testing::responseFromWire;

MessageInspectionContext context(const char* base, InspectorLayoutSurface surface = InspectorLayoutSurface::mainWindow)
{
    return MessageInspectionContext {QString::fromLatin1(base), QString::fromLatin1(base), surface,
                                     MessageInspectorLayoutMode::standalone};
}

class MessageTabsTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        setSystemBeepForTesting([this] { ++beeps; });
    }
    void TearDown() override
    {
        setSystemBeepForTesting(nullptr);
        SettingsTest::TearDown();
    }

    // Every cell of the table as its rows show them, "a|b" per row.
    static QStringList rows(MessageTableInspector& tab)
    {
        TextFindableTableViewController& table = *tab.tableViewController();
        QStringList result;
        const QList<std::shared_ptr<TableColumn>> columns = table.columnLayout().columns();
        for (int row = 0; row < tab.numberOfRows(table); ++row) {
            QStringList cells;
            for (const auto& column : columns)
                cells.append(tab.text(table, *column, row).value_or(QStringLiteral("<none>")));
            result.append(cells.join(QLatin1Char('|')));
        }
        return result;
    }

    static std::optional<QString> copy(MessageTableInspector& tab, IndexSet rows)
    {
        return tab.copyText(*tab.tableViewController(), rows);
    }

    static void sortBy(MessageTableInspector& tab, const char* key, bool ascending = true)
    {
        tab.tableViewController()->setSortDescriptors({SortDescriptor {QString::fromLatin1(key), ascending}});
    }

    int beeps = 0;
};

TEST_F(MessageTabsTest, HeadersInWireOrderSortedWithTheSelectionKept)
{
    MessageHeadersInspector tab(context("Request.Headers"));
    tab.resize(400, 300);
    tab.show(); // a shown table asks its rows up to its destruction
    const auto request = requestFromWire("GET / HTTP/1.1\r\nHost: h\r\naccept: */*\r\nContent-Type: text/plain\r\n"
                                         "Set-Cookie: b\r\nSet-Cookie: a\r\n\r\n");
    tab.inspect(request);
    EXPECT_EQ(rows(tab),
              (QStringList {"Host|h", "accept|*/*", "Content-Type|text/plain", "Set-Cookie|b", "Set-Cookie|a"}));
    EXPECT_EQ(tab.tableViewController()->tableView()->model()->rowCount(), 5);

    tab.tableViewController()->selectRows({2});
    sortBy(tab, "Name");
    EXPECT_EQ(rows(tab),
              (QStringList {"Content-Type|text/plain", "Host|h", "Set-Cookie|b", "Set-Cookie|a", "accept|*/*"}));
    EXPECT_EQ(tab.tableViewController()->selectedRows(), QList<int> {0}) << "the same header stays selected";
    sortBy(tab, "Name", false);
    EXPECT_EQ(tab.tableViewController()->selectedRows(), QList<int> {4});
    tab.tableViewController()->clearSorting(nullptr);
    EXPECT_EQ(rows(tab).first(), QStringLiteral("Host|h")) << "clearing brings back the wire order";

    EXPECT_EQ(copy(tab, {1, 2}), QStringLiteral("accept: */*\nContent-Type: text/plain"));
    tab.tableViewController()->selectRows({1, 2});
    tab.tableViewController()->copy(nullptr);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("accept: */*\nContent-Type: text/plain"));

    tab.reset();
    EXPECT_EQ(tab.numberOfRows(*tab.tableViewController()), 0);
    EXPECT_EQ(copy(tab, {0}), std::nullopt);
    tab.tableViewController()->copy(nullptr);
    EXPECT_EQ(beeps, 1);
}

TEST_F(MessageTabsTest, CtrlCCopiesRowsNotTheCurrentCell)
{
    MessageHeadersInspector tab(context("Request.Headers"));
    tab.resize(400, 300);
    tab.show();
    tab.inspect(requestFromWire("GET / HTTP/1.1\r\nHost: h\r\naccept: */*\r\nContent-Type: text/plain\r\n\r\n"));
    TextFindableTableViewController& table = *tab.tableViewController();
    QTableView* view = table.tableView();
    view->setFocus();
    // A current cell, as a click leaves it: a cell copy would take its text alone.
    view->selectionModel()->setCurrentIndex(view->model()->index(2, 1), QItemSelectionModel::NoUpdate);
    table.selectRows({1, 2});
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("accept: */*\nContent-Type: text/plain"));

    view->clearSelection();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(view, &press);
    EXPECT_TRUE(press.isAccepted());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Host: h\naccept: */*\nContent-Type: text/plain"))
        << "nothing selected: every row";
    EXPECT_EQ(beeps, 0);

    tab.reset();
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(beeps, 1) << "no rows, nothing to copy";
}

TEST_F(MessageTabsTest, TrailersFollowTheHeadersUnderTheirMarker)
{
    MessageHeadersInspector tab(context("Response.Headers"));
    tab.resize(400, 300);
    tab.show();
    tab.inspect(responseFromWire("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/grpc\r\n"
                                 "\r\n3\r\nabc\r\n0\r\ngrpc-status: 0\r\ngrpc-message: ok\r\n\r\n"));
    const QStringList wireOrder {"Transfer-Encoding|chunked", "Content-Type|application/grpc",
                                 "Trailers|after the body", "grpc-status|0", "grpc-message|ok"};
    EXPECT_EQ(rows(tab), wireOrder);

    tab.tableViewController()->selectRows({3});
    sortBy(tab, "Name");
    EXPECT_EQ(rows(tab), (QStringList {"Content-Type|application/grpc", "Transfer-Encoding|chunked",
                                       "Trailers|after the body", "grpc-message|ok", "grpc-status|0"}))
        << "each part sorted among itself, the trailers still last";
    EXPECT_EQ(tab.tableViewController()->selectedRows(), QList<int> {4}) << "the same trailer stays selected";
    sortBy(tab, "Value", false);
    EXPECT_EQ(rows(tab).mid(2), (QStringList {"Trailers|after the body", "grpc-message|ok", "grpc-status|0"}));
    tab.tableViewController()->clearSorting(nullptr);
    EXPECT_EQ(rows(tab), wireOrder);

    struct Case {
        IndexSet rows;
        std::optional<QString> text;
    };
    for (const Case& c : {
             Case {{0, 1, 2, 3, 4},
                   QStringLiteral("Transfer-Encoding: chunked\nContent-Type: application/grpc\n\ngrpc-status: 0\n"
                                  "grpc-message: ok")},
             Case {{1, 3}, QStringLiteral("Content-Type: application/grpc\n\ngrpc-status: 0")},
             Case {{2, 3, 4}, QStringLiteral("grpc-status: 0\ngrpc-message: ok")},
             Case {{0, 2}, QStringLiteral("Transfer-Encoding: chunked")},
             Case {{2}, std::nullopt},
         })
        EXPECT_EQ(copy(tab, c.rows), c.text) << c.rows.size() << " rows from " << *c.rows.begin();

    // A request's trailers too; a message without any shows no marker.
    tab.inspect(requestFromWire("POST /s HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n"
                                "1\r\na\r\n0\r\nx-checksum: 1\r\n\r\n"));
    EXPECT_EQ(rows(tab).mid(2), (QStringList {"Trailers|after the body", "x-checksum|1"}));
    tab.inspect(requestFromWire("GET / HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_EQ(rows(tab), QStringList {"Host|h"});
}

TEST_F(MessageTabsTest, TrailersThatComeWithTheEndOfTheBodyAreShownThen)
{
    MessageHeadersInspector tab(context("Response.Headers"));
    tab.resize(400, 300);
    tab.show();
    const auto makeResponse = [] {
        auto request = ostra::http::parseMessage(ostra::http::Message::Kind::request,
                                                 "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
        auto parsed = ostra::http::parseMessage(
            ostra::http::Message::Kind::response,
            "HTTP/1.1 200 OK\r\ncontent-type: application/grpc\r\ncontent-length: 0\r\n\r\n", request.message.get());
        return std::pair {parsed.message, std::make_shared<Response>(ostra::http::makeMessageHandle(parsed.message))};
    };
    auto [engine, response] = makeResponse();
    tab.inspect(response);
    const QStringList headers {"content-type|application/grpc", "content-length|0"};
    EXPECT_EQ(rows(tab), headers);
    tab.tableViewController()->selectRows({1});

    engine->setTrailers({{"grpc-status", "13"}});
    response->setCompleted(true);
    EXPECT_EQ(rows(tab), (headers + QStringList {"Trailers|after the body", "grpc-status|13"}));
    EXPECT_EQ(tab.tableViewController()->tableView()->model()->rowCount(), 4);
    EXPECT_EQ(tab.tableViewController()->selectedRows(), QList<int> {1});

    // Another message shown, or none, before the first completes: the first is not read again.
    auto [firstEngine, first] = makeResponse();
    auto [secondEngine, second] = makeResponse();
    tab.inspect(first);
    tab.inspect(second);
    firstEngine->setTrailers({{"grpc-status", "0"}});
    first->setCompleted(true);
    EXPECT_EQ(rows(tab), headers);
    tab.reset();
    secondEngine->setTrailers({{"grpc-status", "0"}});
    second->setCompleted(true);
    EXPECT_EQ(tab.numberOfRows(*tab.tableViewController()), 0);
}

TEST_F(MessageTabsTest, NamesOfLayoutsAndRecentSearches)
{
    MessageHeadersInspector main(context("Request.Headers"));
    MessageHeadersInspector detached(context("Request.Headers", InspectorLayoutSurface::detachedWindow));
    EXPECT_EQ(main.tableViewController()->autosaveName(),
              QStringLiteral("MainWindow.Standalone.Request.Headers.TableView"));
    EXPECT_EQ(detached.tableViewController()->autosaveName(),
              QStringLiteral("DetachedWindow.Standalone.Request.Headers.TableView"));
    for (MessageHeadersInspector* tab : {&main, &detached}) {
        EXPECT_EQ(tab->tableViewController()->findBarController()->searchField()->recentsAutosaveName(),
                  QStringLiteral("Request.Headers.Recents.Find"));
    }
    EXPECT_TRUE(main.tableViewController()->sortDescriptors().isEmpty());
    EXPECT_TRUE(main.tableViewController()->tableView()->horizontalHeader()->stretchLastSection());
}

TEST_F(MessageTabsTest, ResponseCookieColumns)
{
    ResponseCookiesInspector tab(context("Response.Cookies"));
    tab.resize(600, 300);
    tab.show();
    const auto response = responseFromWire(
        "HTTP/1.1 200 OK\r\n"
        "Set-Cookie: id=42; Path=/; Max-Age=3600; Secure; HttpOnly; SameSite=Lax\r\n"
        "Set-Cookie: s=1; Domain=x.test; Expires=Wed, 21 Oct 2037 07:28:00 GMT; SameSite=None\r\n"
        "Set-Cookie: plain=2\r\n"
        "Content-Length: 0\r\n\r\n");
    tab.inspect(response);
    const QString hour = response->cookies().at(0).formattedMaxAge().value_or(QString());
    EXPECT_FALSE(hour.isEmpty());
    EXPECT_EQ(rows(tab), (QStringList {QStringLiteral("id|42|\u2014|/|%1|\u2713|\u2713|Lax").arg(hour),
                                       QStringLiteral("s|1|x.test|\u2014|2037-10-21T07:28:00Z|||None"),
                                       QStringLiteral("plain|2|\u2014|\u2014|Session|||\u2014")}))
        << "the engine gives a cookie without an expiry the session kind";
    TextFindableTableViewController& table = *tab.tableViewController();
    EXPECT_EQ(tab.keyColumnIdentifier(table), std::nullopt);
    QStringList hidable;
    for (const auto& column : table.columnLayout().columns()) {
        if (tab.canHideColumn(table, *column))
            hidable.append(column->identifier());
        EXPECT_EQ(tab.wrapsText(table, *column), !tab.canHideColumn(table, *column))
            << column->identifier().toStdString();
    }
    EXPECT_EQ(hidable, (QStringList {"Domain", "Path", "Expires", "Secure", "HttpOnly", "SameSite"}));
    EXPECT_TRUE(table.tableView()->horizontalHeader()->sectionsMovable());

    table.selectRows({1});
    sortBy(tab, "Domain");
    EXPECT_EQ(rows(tab).at(0).section(QLatin1Char('|'), 0, 0), QStringLiteral("s")) << "a domain before the dash";
    EXPECT_EQ(table.selectedRows(), QList<int> {0});
    EXPECT_EQ(copy(tab, {0, 2}),
              QStringLiteral("s=1; Domain=x.test; Expires=Wed, 21 Oct 2037 07:28:00 GMT; SameSite=None\n"
                             "plain=2"));
}

TEST_F(MessageTabsTest, RequestCookiesAreNameValueRows)
{
    RequestCookiesInspector tab(context("Request.Cookies"));
    tab.inspect(requestFromWire("GET / HTTP/1.1\r\nHost: h\r\nCookie: a=1; b=2\r\n\r\n"));
    EXPECT_EQ(rows(tab), (QStringList {"a|1", "b|2"}));
    TextFindableTableViewController& table = *tab.tableViewController();
    EXPECT_EQ(tab.keyColumnIdentifier(table), QStringLiteral("Name"));
    EXPECT_EQ(table.columnLayout().column(0)->headerCell().alignment(), Qt::AlignRight);
    EXPECT_FALSE(tab.canHideColumn(table, *table.columnLayout().column(1)));
    EXPECT_EQ(copy(tab, {0, 1}), QStringLiteral("a=1\nb=2"));
    tab.reset();
    EXPECT_EQ(copy(tab, {0}), std::nullopt);
}

TEST_F(MessageTabsTest, QueryPairsDecodedOrAsWrittenAndSorted)
{
    URLQueryInspector tab(context("Request.Query"));
    tab.inspect(requestFromWire("GET /p?a=1&b=x%20y&a=0 HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_EQ(rows(tab), (QStringList {"a|1", "b|x y", "a|0"}));
    EXPECT_TRUE(tab.decodesPercentEncoding());
    EXPECT_EQ(InspectorKeys::inspectorDecodeURLQuery().get(), true);

    TextFindableTableViewController& table = *tab.tableViewController();
    table.selectRows({1});
    sortBy(tab, "Name", false);
    EXPECT_EQ(rows(tab), (QStringList {"b|x y", "a|1", "a|0"}));
    EXPECT_EQ(table.selectedRows(), QList<int> {0}) << "the URL keeps its pairs: still selected";

    table.search(QStringLiteral("x y"), {});
    ASSERT_EQ(table.totalMatchCount(), 1);
    tab.accessory()->encodeToggleButtonClicked();
    EXPECT_FALSE(InspectorKeys::inspectorDecodeURLQuery().get()) << "the choice is the setting";
    EXPECT_EQ(rows(tab), (QStringList {"b|x%20y", "a|1", "a|0"}));
    EXPECT_EQ(copy(tab, {0, 2}), QStringLiteral("b=x%20y\na=0"));

    URLQueryInspector other(context("Request.Query", InspectorLayoutSurface::detachedWindow));
    other.inspect(requestFromWire("GET /?q=a%20b HTTP/1.1\r\nHost: h\r\n\r\n"));
    EXPECT_EQ(rows(other), QStringList {"q|a%20b"}) << "every window follows the setting";

    tab.inspect(responseFromWire("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(tab.numberOfRows(table), 0) << "a response has no query";
    EXPECT_FALSE(tab.keyValuePairs());
}

TEST_F(MessageTabsTest, TogglingDecodingRepeatsAnActiveSearchOnTheNewTexts)
{
    URLQueryInspector tab(context("Request.Query"));
    tab.resize(500, 300);
    tab.show();
    tab.inspect(requestFromWire("GET /p?a=x%20y&b=x%20z HTTP/1.1\r\nHost: h\r\n\r\n"));
    TextFindableTableViewController& table = *tab.tableViewController();
    TextFindBarController& bar = *table.findBarController();
    bar.showFindBar(true);
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return !bar.isViewTransitioning(); }));
    bar.searchField()->setText(QStringLiteral("%20"));
    emit bar.searchField()->textEdited(QStringLiteral("%20"));
    EXPECT_EQ(bar.matchingStat.count(), 0) << "decoded: no percent signs";
    tab.accessory()->encodeToggleButtonClicked();
    EXPECT_EQ(bar.matchingStat.count(), 2) << "searched again in the texts as written";
    EXPECT_EQ(table.totalMatchCount(), 2);
    tab.accessory()->encodeToggleButtonClicked();
    EXPECT_EQ(bar.matchingStat.count(), 0);
}

TEST_F(MessageTabsTest, TogglingDecodingKeepsTheSelectionAndScrollPosition)
{
    URLQueryInspector tab(context("Request.Query"));
    tab.resize(500, 200);
    tab.show();
    std::string query;
    for (int i = 0; i < 80; ++i)
        query += (i ? "&k" : "k") + std::to_string(i) + "=v%20" + std::to_string(i);
    tab.inspect(requestFromWire("GET /p?" + query + " HTTP/1.1\r\nHost: h\r\n\r\n"));
    TextFindableTableViewController& table = *tab.tableViewController();
    QScrollBar* scrollBar = table.tableView()->verticalScrollBar();
    QApplication::processEvents();
    table.selectRows({50});
    table.tableView()->scrollTo(table.tableView()->model()->index(50, 0));
    QApplication::processEvents();
    const int scroll = scrollBar->value();
    ASSERT_GT(scroll, 0) << "row 50 lies below the first screen";

    for (const char* shown : {"k50|v%2050", "k50|v 50"}) {
        tab.accessory()->encodeToggleButtonClicked();
        QApplication::processEvents();
        EXPECT_EQ(rows(tab).at(50), QString::fromLatin1(shown));
        EXPECT_EQ(table.selectedRows(), QList<int> {50}) << shown;
        EXPECT_EQ(scrollBar->value(), scroll) << shown;
    }
}

TEST_F(MessageTabsTest, FormFieldsOnlyForFormRequests)
{
    FormInspector tab(context("Request.Form"));
    tab.resize(400, 300);
    tab.show();
    const char* head = "POST /f HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    tab.inspect(requestWithBody(head, "b=2&a=x%20y"));
    EXPECT_EQ(rows(tab), (QStringList {"b|2", "a|x y"}));
    InspectorKeys::inspectorDecodeForm().set(false);
    tab.reloadPairs();
    EXPECT_EQ(rows(tab), (QStringList {"b|2", "a|x%20y"}));

    TextFindableTableViewController& table = *tab.tableViewController();
    table.selectRows({1});
    sortBy(tab, "Name");
    EXPECT_EQ(rows(tab), (QStringList {"a|x%20y", "b|2"}));
    EXPECT_EQ(table.selectedRows(), QList<int> {0}) << "the same field stays selected";
    sortBy(tab, "Name", false);
    EXPECT_EQ(table.selectedRows(), QList<int> {1});

    tab.inspect(requestWithBody("POST /f HTTP/1.1\r\nHost: h\r\nContent-Type: text/plain\r\n", "a=1&b=2"));
    EXPECT_EQ(tab.numberOfRows(table), 0) << "not a form";
}

// A long form value copied from elsewhere and pasted into the table's find
// bar (shown as Find does): far too long for a pattern, it is found as
// written in any case, and the field says where it cut the paste, in a tip
// over the tab above the bar.
TEST_F(MessageTabsTest, ALongPasteInTheFindBarIsFoundAsWrittenAndItsCutIsTold)
{
    FormInspector tab(context("Request.Form"));
    tab.resize(500, 300);
    tab.show();
    tab.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
    std::string pasted;
    uint32_t seed = 84;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
    while (pasted.size() < 70'000) {
        seed = seed * 1103515245u + 12345u;
        pasted += alphabet[(seed >> 16) % alphabet.size()];
    }
    std::string lower = pasted;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // The same but for one character past the first 32 Ki.
    std::string almost = lower;
    almost[40'000] = almost[40'000] == '0' ? '1' : '0';
    const char* head = "POST /f HTTP/1.1\r\nHost: h\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    tab.inspect(requestWithBody(head, "short=x&almost=" + almost + "&token=" + lower));
    ASSERT_EQ(rows(tab).size(), 3);

    TextFindableTableViewController& table = *tab.tableViewController();
    TextFindBarController& bar = *table.findBarController();
    bar.showFindBar(true);
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return !bar.isViewTransitioning(); }));
    ASSERT_EQ(QApplication::focusWidget(), bar.searchField());
    QApplication::clipboard()->setText(QString::fromStdString(pasted));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(bar.searchField()->text(), QString::fromStdString(pasted.substr(0, kSearchFieldMaximumLength)));
    EXPECT_EQ(table.totalMatchCount(), 1);
    ASSERT_TRUE(table.focusLocation());
    EXPECT_EQ(table.focusLocation()->row, 2);
    EXPECT_EQ(table.focusLocation()->range, (TextRange {0, kSearchFieldMaximumLength}));

    CutPasteNotice* notice = bar.searchField()->cutPasteNotice();
    ASSERT_TRUE(vardun::testing::spinUntil([&] { return notice->isVisible(); })) << "the cut paste was not told";
    EXPECT_EQ(notice->textLabel()->text(),
              "The pasted text was cut to its first 65,536 characters, as many as the search field holds.");
    EXPECT_TRUE(tab.rect().contains(notice->geometry())) << "inside the tab";
    EXPECT_LE(notice->geometry().bottom(), bar.searchField()->mapTo(&tab, QPoint(0, 0)).y())
        << "above the field at the tab's bottom";

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(table.totalMatchCount(), 1);
    // Hidden with the bar, it does not come back with it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(MessageTabsTest, TheRegistryMakesTheTabs)
{
    ConsoleAlertPresenter alerts;
    struct Case {
        const InspectorIdentifier& identifier;
        bool requiresBody;
    };
    for (const Case& c :
         {Case {InspectorIdentifier::messageHeaders(), false}, Case {InspectorIdentifier::requestCookies(), false},
          Case {InspectorIdentifier::responseCookies(), false}, Case {InspectorIdentifier::urlQuery(), false},
          Case {InspectorIdentifier::form(), true}}) {
        const MessageInspectorClass* inspectorClass = messageInspectorClass(c.identifier);
        ASSERT_TRUE(inspectorClass) << c.identifier.rawValue().toStdString();
        EXPECT_EQ(inspectorClass->requiresBody, c.requiresBody);
        std::unique_ptr<MessageInspection> tab = inspectorClass->make(context("Request.Tab"), alerts);
        ASSERT_TRUE(tab);
        EXPECT_TRUE(tab->view());
        tab->inspect(requestFromWire("GET /?a=1 HTTP/1.1\r\nHost: h\r\nCookie: c=1\r\n\r\n"));
        tab->reset();
    }
    std::unique_ptr<MessageInspection> query =
        messageInspectorClass(InspectorIdentifier::urlQuery())->make(context("Q"), alerts);
    EXPECT_TRUE(query->accessoryView());
    EXPECT_FALSE(
        messageInspectorClass(InspectorIdentifier::messageHeaders())->make(context("H"), alerts)->accessoryView());
}

} // namespace
} // namespace vardun
