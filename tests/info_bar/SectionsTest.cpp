#include "core/flows/WebSocketMessage.h"
#include "info_bar/GeneralSectionController.h"
#include "foundation/widgets/SystemBeep.h"
#include "info_bar/OverviewStyle.h"
#include "info_bar/PayloadSizeSectionController.h"
#include "info_bar/TimingSectionController.h"
#include "info_bar/WebSocketSectionController.h"
#include "url_viewer/URLViewerController.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "tests/info_bar/OverviewTestSupport.h"
#include "tests/platform/ScratchDesktop.h"
#include "tests/support/ShownMessageBoxes.h"
#include "tests/support/TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace vardun {
namespace {

using namespace std::chrono_literals;
using namespace vardun::testing;

TransactionTimingData phases(double request, double waiting, double response)
{
    TransactionTimingData data;
    data.requestDuration = Duration::fromSeconds(request);
    data.waitingDuration = Duration::fromSeconds(waiting);
    data.responseDuration = Duration::fromSeconds(response);
    data.totalDuration = Duration::fromSeconds(request + waiting + response);
    return data;
}

TEST(TimingSectionTest, BarsShareTheTrackInProportionWithEightPointsAtLeast)
{
    const struct {
        double request, waiting, response, track;
        std::array<double, 3> widths;
    } cases[] = {
        {0.010, 0.100, 0.890, 300, {8, 29, 263}},
        {1, 1, 1, 100, {34, 33, 33}},
        {0.05, 0, 1.2, 250.5, {9, 8, 233.5}},
        {0, 0, 0, 90, {30, 30, 30}},
        {0, 0, 1, 30, {8, 8, 14}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.track);
        const auto widths = phases(c.request, c.waiting, c.response).barWidths(c.track);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(widths[i], c.widths[i]);
    }
}

TEST(TimingSectionTest, BarsStayOnTracksTooNarrowForThem)
{
    const TransactionTimingData data = phases(0.010, 0.100, 0.890);
    for (const double track : {23.0, 10.0, 3.5, 0.0, -5.0}) {
        SCOPED_TRACE(track);
        const double length = std::max(track, 0.0);
        for (const auto& [start, width] : data.barSegments(track)) {
            EXPECT_GE(start, 0);
            EXPECT_GE(width, 0);
            EXPECT_LE(start + width, length);
        }
    }
    // A wide track: the bars follow each other as a waterfall.
    const auto segments = data.barSegments(300);
    EXPECT_EQ(segments[0], (std::pair<double, double> {0, 8}));
    EXPECT_EQ(segments[1], (std::pair<double, double> {8, 29}));
    EXPECT_EQ(segments[2], (std::pair<double, double> {37, 263}));
}

TEST(TimingSectionTest, PhasesTimesAndMissingValues)
{
    EXPECT_EQ(timingPhaseFromRawValue(QStringLiteral("Waiting")), TimingPhase::waiting);
    EXPECT_EQ(timingPhaseFromRawValue(QStringLiteral("waiting")), std::nullopt);

    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime today(now.date(), QTime(9, 5, 7, 42));
    EXPECT_EQ(formattedTimestamp(today, now), QStringLiteral("09:05:07.042"));
    EXPECT_EQ(formattedTimestamp(today.addDays(-1), now), today.addDays(-1).toString("yyyy-MM-dd") + " 09:05:07.042");

    // No response yet: no data, and the section stays empty.
    TestFlow t = makeOverviewFlow(kGet);
    EXPECT_FALSE(TransactionTimingData::make(*t.flow).has_value());
    completeExchange(t);
    const auto data = TransactionTimingData::make(*t.flow);
    ASSERT_TRUE(data.has_value());
    EXPECT_GE(data->waitingDuration, Duration::zero());
}

TEST(PayloadSizeSectionTest, TooltipsAndRatios)
{
    const QLocale locale;
    const auto n = [&](qint64 v) { return locale.toString(v); };
    EXPECT_EQ(transferredSizeTooltip({2000, 8000, QStringLiteral("gzip")}),
              n(2000) + " bytes compressed (gzip) - 25.0% of original");
    EXPECT_EQ(uncompressedSizeTooltip({2000, 8000, QStringLiteral("gzip")}), n(8000) + " bytes uncompressed (gzip)");
    EXPECT_EQ(transferredSizeTooltip({8000, std::nullopt, std::nullopt}), n(8000) + " bytes");
    EXPECT_EQ(transferredSizeTooltip({0, 10, QStringLiteral("br")}), std::nullopt);
    // A decoded size without an encoding name: the second line is inert.
    EXPECT_EQ(transferredSizeTooltip({2000, 8000, std::nullopt}), n(2000) + " bytes");
    EXPECT_EQ(uncompressedSizeTooltip({2000, 8000, std::nullopt}), std::nullopt);

    EXPECT_EQ(compressionRatioText(2000, 2000), QStringLiteral("no size reduction"));
    EXPECT_EQ(compressionRatioText(2000, 1000), QStringLiteral("2.0x the original size"));
    EXPECT_EQ(compressionRatioText(1, 3), QStringLiteral("33.3% of original"));
    EXPECT_EQ(compressionRatioText(5, 0), QString());
    EXPECT_EQ(compressionRatioText(5, -1), QString());
}

TEST(PayloadSizeSectionTest, NegativeCountsShowAsZeroAndOnlyCountsRedraw)
{
    PayloadSizeSectionController section;
    QSignalSpy changes(&section.data(), &PayloadSize::changed);
    section.data().set({-5, -10, QStringLiteral("gzip")}, {1500, 6000, QStringLiteral("gzip")});
    EXPECT_EQ(section.data().upload().bytes, 0);
    EXPECT_EQ(section.data().upload().decompressedBytes, 0);
    EXPECT_EQ(section.transferredText(true), QStringLiteral("Zero"));
    EXPECT_TRUE(section.uncompressedLabel(true)->isHidden());
    EXPECT_EQ(section.transferredText(false), QStringLiteral("1.5 KB"));
    EXPECT_EQ(section.uncompressedText(false), QStringLiteral("6 KB"));
    EXPECT_FALSE(section.uncompressedLabel(false)->isHidden());
    EXPECT_EQ(changes.count(), 1);
    section.data().set({0, 0, std::nullopt}, {1500, 6000, QStringLiteral("br")});
    EXPECT_EQ(changes.count(), 1) << "the methods alone notify nobody";
}

TEST(WebSocketSectionTest, DisplayTextsChangeOnlyWhenTheyDiffer)
{
    WebSocketStatisticsDisplay display;
    EXPECT_EQ(display.duration, QStringLiteral("-"));
    QSignalSpy changes(&display, &WebSocketStatisticsDisplay::changed);
    display.update(WebSocketStatistics());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(display.origin, std::nullopt);

    WebSocketSectionController section;
    EXPECT_EQ(section.shownRows().first().first, QStringLiteral("Messages Sent")) << "no origin, no Origin line";
    TestFlow plain = makeOverviewFlow(kGet);
    EXPECT_EQ(section.shouldDisplay(*plain.flow), false);
    TestFlow ws = makeOverviewFlow(kHandshake, true);
    EXPECT_EQ(section.shouldDisplay(*ws.flow), true);
}

TEST(GeneralSectionTest, ValueViewsShowTheirValuesAndPlaceholders)
{
    ResponseStatusView status;
    EXPECT_EQ(status.text(), QStringLiteral("-"));
    status.setValue(ResponseStatus {204, std::nullopt, SystemColor::green});
    EXPECT_EQ(status.text(), QStringLiteral("204"));
    status.setValue(ResponseStatus {204, QStringLiteral(""), SystemColor::green});
    EXPECT_EQ(status.text(), QStringLiteral("204"));
    status.setValue(ResponseStatus {204, QStringLiteral("No Content"), SystemColor::green});
    EXPECT_EQ(status.text(), QStringLiteral("204 No Content"));
    status.setValue(QStringLiteral("not a status"));
    EXPECT_EQ(status.text(), QStringLiteral("-"));
    EXPECT_EQ(status.indicatorColor(), systemColor(SystemColor::gray));

    ProtocolView protocol;
    protocol.resize(400, 20);
    protocol.show();
    protocol.setValue(TransferProtocol {QStringLiteral("HTTP/2"), QStringLiteral("TLS 1.3")});
    EXPECT_EQ(protocol.text(), QStringLiteral("HTTP/2"));
    EXPECT_TRUE(protocol.isTlsBadgeShown());
    protocol.resize(30, 20);
    EXPECT_FALSE(protocol.isTlsBadgeShown()) << "hidden rather than cut off";
    protocol.setValue(QStringLiteral("WebSocket"));
    protocol.resize(400, 20);
    EXPECT_FALSE(protocol.isTlsBadgeShown());
    protocol.setValue({});
    EXPECT_EQ(protocol.text(), QStringLiteral("-"));

    auto* label = GridViewLabel::make(false);
    label->setValue(QStringLiteral("text"));
    EXPECT_EQ(label->stringValue(), QStringLiteral("text"));
    EXPECT_EQ(label->maximumNumberOfLines(), 1);
    EXPECT_EQ(label->maxLinesForExpandedContent, 5);
    label->setValue(42);
    EXPECT_EQ(label->stringValue(), QString());
    delete label;

    RequestClientView client;
    client.setValue(ClientDetail(RemoteClient {QStringLiteral("192.0.2.7"), QStringLiteral("192.0.2.7:50123"), {}}));
    EXPECT_EQ(client.text(), QStringLiteral("192.0.2.7"));
    client.setValue({});
    EXPECT_EQ(client.text(), QStringLiteral("-"));
    EXPECT_FALSE(client.isIconShown());
    EXPECT_FALSE(client.data().has_value());
    client.toggleDetails();
    EXPECT_EQ(client.detailsPopover(), nullptr) << "nothing to show";

    EXPECT_EQ(processDisplayName({412, QStringLiteral("curl"), std::nullopt, {}}), QStringLiteral("curl (412)"));
    EXPECT_EQ(processDisplayName({std::nullopt, QStringLiteral("curl"), std::nullopt, {}}), QStringLiteral("curl"));
}

TEST(GeneralSectionTest, RequestLineCopiesOrOpensTheViewer)
{
    RequestLineView line;
    std::vector<QString> copied;
    Qt::KeyboardModifiers modifiers;
    int opened = 0;
    line.writeText = [&](const QString& text) { copied.push_back(text); };
    line.keyboardModifiers = [&] { return modifiers; };
    line.openURLViewer = [&] { ++opened; };

    line.setValue(RequestLine {QStringLiteral("GET"), QStringLiteral("https://example.test/a/b?q=1")});
    EXPECT_EQ(line.methodButton()->text(), QStringLiteral("GET"));
    EXPECT_EQ(line.methodButton()->toolTip(), QStringLiteral("Copy URL (hold down Alt to open the shared URL Viewer)"));
    line.methodButtonClicked();
    EXPECT_EQ(copied, std::vector<QString> {QStringLiteral("https://example.test/a/b?q=1")});
    EXPECT_TRUE(line.methodButton()->isFeedbackVisible());
    EXPECT_TRUE(spinUntil([&] { return !line.methodButton()->isFeedbackVisible(); }, 3s));

    modifiers = Qt::AltModifier;
    line.methodButtonClicked();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(copied.size(), 1u);

    line.setValue({});
    EXPECT_EQ(line.methodButton()->text(), QStringLiteral("?"));
    EXPECT_EQ(line.urlText(), QStringLiteral("-"));
    line.openURLViewer = nullptr;
    line.methodButtonClicked();

    EXPECT_EQ(line.urlLabel()->toPlainText(), QStringLiteral("-"));
}

// The styled URL holds the URL's characters and nothing else, in the
// colours of its parts.
TEST(GeneralSectionTest, TheStyledURLIsTheURLInItsPartsColours)
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(0x11, 0x22, 0x33));
    const QColor host(0x11, 0x22, 0x33);
    const QColor url(0x6e, 0x6e, 0x73);
    const QColor path(0x0a, 0x60, 0xc2);
    const struct {
        QString text;
        // The colour of each character, by the position it starts.
        std::vector<std::pair<int, QColor>> colours;
    } cases[] = {
        {QStringLiteral("https://h.test/a/b?q=<1>&r= 2"),
         {{0, url}, {8, host}, {14, url}, {15, path}, {16, url}, {17, path}, {18, url}}},
        {QStringLiteral("http://h.test?q=1"), {{0, url}, {7, host}}},
        {QStringLiteral("*"), {{0, host}}},
        {QStringLiteral("h.test:443"), {{0, host}}},
        {QStringLiteral("http://h.test//x/"), {{0, url}, {7, host}, {13, url}, {15, path}, {16, url}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QTextDocument document;
        RequestLineView::styleURL(document, c.text, palette);
        EXPECT_EQ(document.toRawText(), c.text);
        for (size_t i = 0; i < c.colours.size(); ++i) {
            const int end = i + 1 < c.colours.size() ? c.colours[i + 1].first : static_cast<int>(c.text.size());
            for (int at = c.colours[i].first; at < end; ++at) {
                QTextCursor cursor(&document);
                cursor.setPosition(at + 1);
                EXPECT_EQ(cursor.charFormat().foreground().color(), c.colours[i].second) << at;
            }
        }
    }
}

TEST(GeneralSectionTest, DisplayedURLAndResourceText)
{
    TestFlow star = makeOverviewFlow("OPTIONS * HTTP/1.1\r\nHost: example.test\r\n\r\n");
    EXPECT_EQ(displayedURL(*star.flow), QStringLiteral("*"));
    TestFlow t = makeOverviewFlow(kGet);
    EXPECT_EQ(resourceText(*t.flow), std::nullopt);
    completeExchange(t);
    EXPECT_EQ(resourceText(*t.flow), QStringLiteral("JSON"));

    // The section's viewer follows the flow and shows no selection after a reset.
    ConsoleAlertPresenter alerts;
    GeneralSectionController section {WindowServices(alerts)};
    section.showURLViewer();
    EXPECT_EQ(section.urlViewerController(), nullptr) << "no flow, no viewer";
    section.present(t.flow);
    section.showURLViewer();
    ASSERT_NE(section.urlViewerController(), nullptr);
    EXPECT_EQ(section.urlViewerController()->currentURL(), displayedURL(*t.flow));
    EXPECT_EQ(section.urlViewerController()->requestContext()->requestNumber, 12);
    section.reset();
    EXPECT_EQ(section.urlViewerController()->currentURL(), QString());
    EXPECT_FALSE(section.urlViewerController()->requestContext().has_value());
    section.urlViewerController()->close();
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

using RequestLineTipTest = testing::SettingsTest;

TEST_F(RequestLineTipTest, TheCopyTipShowsOncePerUserAndGoesWithACopy)
{
    std::vector<QString> copied;
    RequestLineView first;
    first.writeText = [&](const QString& text) { copied.push_back(text); };
    first.setValue(RequestLine {QStringLiteral("GET"), QStringLiteral("http://example.test/")});
    first.show();
    ASSERT_TRUE(testing::spinUntil([&] { return first.copyHint() != nullptr; }, 3s));
    EXPECT_EQ(stored(QStringLiteral("shownCopyURLHint")), QVariant(true));
    first.copyURL();
    EXPECT_EQ(first.copyHint(), nullptr);

    RequestLineView second;
    second.setValue(RequestLine {QStringLiteral("GET"), QStringLiteral("http://example.test/")});
    second.show();
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(second.copyHint(), nullptr);
}

// The client's executable revealed with no file manager to show it, on a
// desktop that cannot open its folder either: the failure is told over the
// window, as every failed launch is.
TEST(ClientDetailTest, RevealingWhereTheDesktopCannotOpenTheFolderIsTold)
{
    testing::DesktopWithoutFileManager desktop;
    testing::TemporaryDirectory dir;
    const auto program = dir.path() / "curl";
    std::ofstream(program) << "#!/bin/sh\n";
    LocalClient local {{412, QStringLiteral("curl"), QString::fromStdString(program.string()), {}}, std::nullopt};
    std::unique_ptr<QWidget> view(makeClientDetailView(ClientDetail(local)));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    auto* reveal = view->findChild<QToolButton*>(QStringLiteral("RevealProcessButton"));
    ASSERT_NE(reveal, nullptr);
    QTest::mouseClick(reveal, Qt::LeftButton, {}, reveal->rect().center());

    testing::expectFolderOpenFailureTold(QString::fromStdString(dir.path().string()), view.get());
}

TEST(ClientDetailTest, RevealingAMissingFileLeavesThePathOnTheClipboardAndBeeps)
{
    int beeps = 0;
    setSystemBeepForTesting([&] { ++beeps; });
    testing::ScopedLogCapture log;
    const QString path = QStringLiteral("/nonexistent/vardun-test/curl");
    revealProcessPath(path);
    setSystemBeepForTesting(nullptr);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), path);
    ASSERT_EQ(log.sink().count(platform::LogLevel::error), 1u);
    EXPECT_EQ(
        log.sink().records().back().message,
        "Cannot reveal '" + path.toStdString()
            + "' in the file manager because the file does not exist.\nThe path has been copied to the clipboard.");

    // A local client under its root process: two lines, the process second.
    LocalClient local {{412, QStringLiteral("curl"), std::nullopt, {}},
                       ClientProcess {1, QStringLiteral("bash"), path, {}}};
    std::unique_ptr<QWidget> view(makeClientDetailView(ClientDetail(local)));
    QStringList lines;
    for (auto* label : view->findChildren<QLabel*>(QStringLiteral("ClientDetailLine")))
        lines << label->text();
    EXPECT_EQ(lines, (QStringList {"bash (1)", "curl (412)"}));
    EXPECT_EQ(view->findChildren<QToolButton*>(QStringLiteral("RevealProcessButton")).size(), 1);
}

} // namespace
} // namespace vardun
