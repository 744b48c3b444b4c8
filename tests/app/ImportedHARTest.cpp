// A HAR file of another tool imported as a user does it (Import HAR…, its
// key in a shown session window): what its sizes leave unknown shows from
// what it holds, in the flow list and in the overview.

#include "app/AppDelegate.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableModel.h"
#include "flow_list/FlowListTableView.h"
#include "info_bar/OverviewStyle.h"
#include "info_bar/PayloadSizeSectionController.h"
#include "tests/app/ApplicationTestSupport.h"

#include <QApplication>
#include <QLocale>
#include <QTest>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vardun {
namespace {

using ImportedHARTest = testing::ApplicationTest;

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
    bringForward(first->window());
    QWidget* focus = first->window()->focusWidget() ? first->window()->focusWidget() : first->window();
    QTest::keyClick(focus, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(testing::spinUntil([&] { return delegate->sessionWindowManager().windowControllers().size() == 2; }));
    SessionWindowController* imported = delegate->sessionWindowManager().windowControllers().back();
    settle();
    bringForward(imported->window());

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
