// A HAR file of another tool imported as a user does it (Import HAR…, its
// key in a shown session window): what its sizes leave unknown shows from
// what it holds, in the flow list and in the overview; a list of any length
// stands at its end once the window has split it, alone and as a tab, and
// keeps a selected row in view as the user makes it shorter.

#include "app/AppDelegate.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableModel.h"
#include "flow_list/FlowListTableView.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/TableRows.h"
#include "info_bar/OverviewStyle.h"
#include "info_bar/PayloadSizeSectionController.h"
#include "session_window/FlowsSplitView.h"
#include "session_window/WindowSplitViewController.h"
#include "session_window/WindowTabGroup.h"
#include "sidebar/SidebarController.h"
#include "sidebar/model/SidebarOutlineModel.h"
#include "tests/app/ApplicationTestSupport.h"

#include <QApplication>
#include <QHeaderView>
#include <QLocale>
#include <QTableView>
#include <QTest>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace vardun {
namespace {

using ImportedHARTest = testing::ApplicationTest;

// A HAR file as other tools write it: `count` entries and no client address.
std::string foreignHAR(int count)
{
    std::string entries;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        entries += std::string(i ? "," : "")
                   + R"({"startedDateTime":"2024-05-01T10:00:00.000Z","time":12,"request":{"method":"GET",)"
                   + R"("url":"https://api.example.test/items/)" + n + R"(","httpVersion":"HTTP/1.1",)"
                   + R"("headers":[{"name":"Host","value":"api.example.test"}],"queryString":[],"cookies":[],)"
                   + R"("headersSize":-1,"bodySize":0},"response":{"status":200,"statusText":"OK",)"
                   + R"("httpVersion":"HTTP/1.1","headers":[{"name":"Content-Type","value":"application/json"}],)"
                   + R"("cookies":[],"content":{"size":12,"mimeType":"application/json","text":"{\"id\":)" + n
                   + R"(}"},"redirectURL":"","headersSize":-1,"bodySize":-1},"cache":{},)"
                   + R"("timings":{"send":1,"wait":10,"receive":1}})";
    }
    return R"({"log":{"version":"1.2","creator":{"name":"OtherTool","version":"3.1"},"entries":[)" + entries + "]}}";
}

// Imports of lengths on either side of the rows a new window's list shows
// once the window has split it (the first rows arrive before that split),
// by the key in the window in front, each in a window of its own and as a
// tab: after the split the list stands at its end, its last row in view,
// and the Clients group names the client the file lacks.
TEST_F(ImportedHARTest, AnImportOfAnyLengthStandsAtItsEndAfterTheSplit)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString chosen;
    makeDelegate();
    delegate->services().chooseFile = [&](AppDelegate::FileKind, QWidget*,
                                          std::function<void(std::optional<QString>)> done) { done(chosen); };
    SessionWindowManager& windows = delegate->sessionWindowManager();
    testing::activate(*windows.openNewSession(nullptr)->window());
    settle();

    const int lengths[] = {1, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 40, 330};
    for (const SessionOpeningBehavior opening : {SessionOpeningBehavior::newWindow, SessionOpeningBehavior::newTab}) {
        Keys::sessionOpeningBehavior().set(opening);
        int fitting = 0, scrolled = 0;
        for (const int length : lengths) {
            const std::string name = std::to_string(length) + (opening == SessionOpeningBehavior::newTab ? " tab" : "");
            SCOPED_TRACE(name);
            chosen = folder.filePath(QString::fromStdString(name + ".har"));
            QFile file(chosen);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(foreignHAR(length)));
            file.close();

            const std::size_t before = windows.windowControllers().size();
            testing::press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
            ASSERT_TRUE(testing::spinUntil([&] { return windows.windowControllers().size() == before + 1; }));
            SessionWindowController* imported = windows.windowControllers().back();
            QWidget* window = imported->window();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            ASSERT_EQ(WindowTabGroup::selectedWindowOf(window), window);
            EXPECT_EQ(WindowTabGroup::hostOf(window) != window, opening == SessionOpeningBehavior::newTab);

            auto* list = dynamic_cast<FlowListController*>(imported->flowListPane());
            ASSERT_NE(list, nullptr);
            QTableView* table = list->tableView();
            ASSERT_TRUE(testing::spinUntil([&] { return table->model()->rowCount() == length; }));
            // The window's first layout gives the list half of the split.
            auto* split = window->findChild<FlowsSplitView*>();
            ASSERT_NE(split, nullptr);
            ASSERT_TRUE(testing::spinUntil([&] {
                return split->usableHeight() > 0 && std::abs(split->dividerPosition() - split->usableHeight() / 2) <= 1;
            }));
            EXPECT_TRUE(testing::spinUntil([&] { return isLastRowVisible(*table); }))
                << "rows " << table->rowAt(0) << "-" << table->rowAt(table->viewport()->height() - 1) << " shown";
            ++(table->rowAt(0) > 0 ? scrolled : fitting);

            SidebarOutlineModel& outline = *imported->splitViewController()->sidebarController()->outlineModel();
            const auto clientTitles = [&] {
                QStringList titles;
                for (const QModelIndex& index : outline.allIndexes())
                    if (index.parent().isValid() && index.parent().data().toString() == QLatin1String("Clients"))
                        titles << index.data().toString();
                return titles;
            };
            EXPECT_TRUE(testing::spinUntil([&] { return !clientTitles().isEmpty(); }));
            EXPECT_EQ(clientTitles(), QStringList {QStringLiteral("Unknown")});
        }
        // The lengths lie on both sides of what the split list shows.
        EXPECT_GE(fitting, 3);
        EXPECT_GE(scrolled, 3);
    }
}

// A short import that fits its list, its first row clicked, then the list
// made short by the divider dragged up with the mouse: the selected row
// stays in view rather than the list following its end.
TEST_F(ImportedHARTest, ASelectedRowStaysInViewAsTheDividerIsDraggedUp)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("ten.har"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromStdString(foreignHAR(10)));
    file.close();
    makeDelegate();
    delegate->services().chooseFile = [&](AppDelegate::FileKind, QWidget*,
                                          std::function<void(std::optional<QString>)> done) { done(path); };
    SessionWindowManager& windows = delegate->sessionWindowManager();
    testing::activate(*windows.openNewSession(nullptr)->window());
    settle();
    testing::press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    ASSERT_TRUE(testing::spinUntil([&] { return windows.windowControllers().size() == 2; }));
    SessionWindowController* imported = windows.windowControllers().back();
    QWidget* window = imported->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* list = dynamic_cast<FlowListController*>(imported->flowListPane());
    ASSERT_NE(list, nullptr);
    QTableView* table = list->tableView();
    ASSERT_TRUE(testing::spinUntil([&] { return table->model()->rowCount() == 10; }));
    auto* split = window->findChild<FlowsSplitView*>();
    ASSERT_NE(split, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] {
        return split->usableHeight() > 0 && std::abs(split->dividerPosition() - split->usableHeight() / 2) <= 1;
    }));
    ASSERT_TRUE(testing::spinUntil([&] { return isLastRowVisible(*table); }));
    ASSERT_EQ(table->rowAt(0), 0) << "ten rows fit half the window";

    const int pathColumn = list->tableView()->columnWithIdentifier(QStringLiteral("Path & Query"));
    ASSERT_GE(pathColumn, 0);
    const QModelIndex first = table->model()->index(0, pathColumn);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(first).center());
    ASSERT_TRUE(testing::spinUntil([&] { return table->selectionModel()->isRowSelected(0, {}); }));

    // Grabbed beside the bar's control, which takes the presses on it.
    QWidget* bar = split->navigationBar()->bar();
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    const int up = table->viewport()->height() - 4 * rowHeight;
    ASSERT_GT(up, 0);
    const QPoint grab(5, bar->height() / 2);
    const int before = split->dividerPosition();
    QTest::mousePress(bar, Qt::LeftButton, {}, grab);
    QTest::mouseMove(bar, grab - QPoint(0, up / 2));
    QTest::mouseMove(bar, grab - QPoint(0, up));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grab - QPoint(0, up));
    ASSERT_TRUE(testing::spinUntil([&] { return split->dividerPosition() <= before - up + 1; }))
        << split->dividerPosition() << " after " << before;
    ASSERT_TRUE(testing::spinUntil([&] { return table->viewport()->height() < 5 * rowHeight; }));
    EXPECT_EQ(table->rowAt(0), 0) << "the selected row went out of view";
    EXPECT_TRUE(table->selectionModel()->isRowSelected(0, {}));
}

TEST_F(ImportedHARTest, ABodyOfUnknownSizeShowsItsSizeInTheListAndTheOverview)
{
    // As other tools write a picture whose sizes they did not count: -1 for
    // the heads and bodies, the content's size beside its base64 text.
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    while (png.size() < 1796)
        png += static_cast<char>(png.size() * 7);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("other tool.har"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"log": {"version": "1.2", "creator": {"name": "other", "version": "1"}, "entries": [
  {"startedDateTime": "2025-12-12T08:00:00.000Z", "time": 3, "cache": {},
   "timings": {"blocked": -1, "dns": -1, "connect": -1, "ssl": -1, "send": 1, "wait": 1, "receive": 1},
   "request": {"method": "GET", "url": "http://images.test/logo.png", "httpVersion": "HTTP/1.1",
               "headers": [{"name": "Host", "value": "images.test"}], "cookies": [], "queryString": [],
               "headersSize": -1, "bodySize": -1},
   "response": {"status": 200, "statusText": "OK", "httpVersion": "HTTP/1.1",
                "headers": [{"name": "Content-Type", "value": "image/png"}], "cookies": [], "redirectURL": "",
                "headersSize": -1, "bodySize": -1,
                "content": {"size": 1796, "mimeType": "image/png", "encoding": "base64", "text": ")"
               + png.toBase64() + R"("}}}]}})");
    file.close();
    // The heads as they would be written, and the picture's bytes.
    const qint64 upload = QByteArray("GET /logo.png HTTP/1.1\r\nHost: images.test\r\n\r\n").size();
    const qint64 download = QByteArray("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n\r\n").size() + 1796;

    makeDelegate();
    delegate->services().chooseFile = [&](AppDelegate::FileKind, QWidget*,
                                          std::function<void(std::optional<QString>)> done) { done(path); };
    SessionWindowController* first = delegate->sessionWindowManager().openNewSession(nullptr);
    settle();
    testing::activate(*first->window());
    testing::press(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    ASSERT_TRUE(testing::spinUntil([&] { return delegate->sessionWindowManager().windowControllers().size() == 2; }));
    SessionWindowController* imported = delegate->sessionWindowManager().windowControllers().back();
    settle();
    testing::activate(*imported->window());

    auto* list = dynamic_cast<FlowListController*>(imported->flowListPane());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return list->model()->rowCount() == 1; }));
    const int sizeColumn = list->tableView()->columnWithIdentifier(QStringLiteral("Total Payload Size"));
    ASSERT_GE(sizeColumn, 0);
    const QModelIndex sizeCell = list->model()->index(0, sizeColumn);
    EXPECT_EQ(list->model()->data(sizeCell).toString(), QStringLiteral("1.9 KB")) << upload + download;

    // The row clicked: the overview's Download is the response's.
    QTest::mouseClick(list->tableView()->viewport(), Qt::LeftButton, {},
                      list->tableView()->visualRect(sizeCell).center());
    PayloadSizeSectionController* payload = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        payload = imported->window()->findChild<PayloadSizeSectionController*>();
        return payload && payload->isVisible() && !payload->transferredText(false).isEmpty();
    }));
    EXPECT_EQ(payload->transferredText(false), QStringLiteral("1.8 KB"));
    EXPECT_EQ(payload->transferredLabel(false)->tooltipText(), QLocale().toString(download) + QStringLiteral(" bytes"));
    EXPECT_EQ(payload->transferredLabel(true)->tooltipText(), QLocale().toString(upload) + QStringLiteral(" bytes"));
}

} // namespace
} // namespace vardun
