#include "inspectors/InspectorRegistry.h"
#include "inspectors/MultipartInspector.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "inspector_views/MultipartView.h"
#include "foundation/widgets/FilePanel.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>

namespace vardun {
namespace {

const std::string kTwoFields = "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\none\r\n"
                               "--XyZ\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\ntwo\r\n--XyZ--\r\n";

// The parts the tab shows (their cards may still be on their way).
size_t cardCount(const MultipartInspector& inspector)
{
    return inspector.multipartView() ? inspector.multipartView()->fields().size() : 0;
}

std::string numberedParts(int count)
{
    std::string body;
    for (int i = 0; i < count; ++i)
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\nv\r\n";
    return body + "--XyZ--\r\n";
}

TEST(MultipartInspector, IsRegisteredAsTheMultipartTabThatNeedsTheBody)
{
    const MessageInspectorClass* multipartClass = messageInspectorClass(InspectorIdentifier::multipart());
    ASSERT_TRUE(multipartClass);
    EXPECT_TRUE(multipartClass->requiresBody);
}

TEST(MultipartInspector, ShowsFormDataOnlyWithItsBoundary)
{
    ConsoleAlertPresenter alerts;
    const struct {
        const char* contentType;
        size_t cards;
    } cases[] = {
        {"multipart/form-data; boundary=XyZ", 2},
        {"Multipart/Form-Data; boundary=XyZ", 2},
        {"multipart/form-data; boundary=\"XyZ\"", 2},
        {"multipart/mixed; boundary=XyZ", 0},
        {"multipart/form-data", 0},
        {"multipart/form-data; boundary=", 0},
        {"multipart/form-data; boundary=Other", 0},
        {"text/plain", 0},
    };
    for (const auto& c : cases) {
        auto inspector = MultipartInspector::make({}, alerts);
        inspector->inspect(testing::multipartRequest(c.contentType, kTwoFields));
        EXPECT_EQ(cardCount(*inspector), c.cards) << c.contentType;
    }
    auto inspector = MultipartInspector::make({}, alerts);
    inspector->inspect(testing::parsedRequest("POST / HTTP/1.1\r\nHost: h\r\nContent-Length: 0\r\n\r\n"));
    EXPECT_EQ(inspector->multipartView(), nullptr) << "no Content-Type";
}

TEST(MultipartInspector, ResetEmptiesTheTabAndTheNextRequestShowsOnlyItsParts)
{
    ConsoleAlertPresenter alerts;
    auto inspector = MultipartInspector::make({}, alerts);
    inspector->inspect(testing::multipartRequest("multipart/form-data; boundary=XyZ", kTwoFields));
    ASSERT_EQ(cardCount(*inspector), 2u);
    ASSERT_EQ(inspector->multipartView()->cards().size(), 2u) << "a few parts get their cards at once";
    EXPECT_EQ(inspector->multipartView()->cards()[0]->nameLabel()->text(), QStringLiteral("a"));
    inspector->reset();
    EXPECT_EQ(inspector->multipartView(), nullptr);
    inspector->inspect(
        testing::multipartRequest("multipart/form-data; boundary=XyZ",
                                  "--XyZ\r\nContent-Disposition: form-data; name=\"c\"\r\n\r\n3\r\n--XyZ--"));
    ASSERT_EQ(cardCount(*inspector), 1u);
    EXPECT_EQ(inspector->findChildren<MultipartView*>().size(), 1);
}

TEST(MultipartInspector, HostileBodiesShowWhatTheEngineFindsAndNeverCrash)
{
    ConsoleAlertPresenter alerts;
    const std::string manyParts = numberedParts(3000);
    const struct {
        std::string body;
        std::optional<size_t> cards; // none: whatever the engine finds
    } cases[] = {
        {"--XyZ\r\nContent-Disposition: form-data; name=\"cut\"\r\n\r\nno closing line", 1},
        {"--XyZ--\r\n", 0},
        {"garbage without any delimiter", 0},
        {std::string("--XyZ\r\n\r\n\0\0\0\r\n--XyZ--", 22), std::nullopt},
        {"--XyZ\r\nContent-Disposition: form-data; name=\"x\"; filename=\"/etc/passwd\"\r\n"
         "Content-Type: \x01\x02\xff\r\n\r\n\xff\xfe\r\n--XyZ--",
         1},
        {"--XyZ\r\nContent-Disposition: form-data; name=\"" + std::string(10000, 'n') + "\"\r\n\r\nv\r\n--XyZ--", 1},
        {manyParts, 3000},
    };
    for (const auto& c : cases) {
        auto inspector = MultipartInspector::make({}, alerts);
        inspector->inspect(testing::multipartRequest("multipart/form-data; boundary=XyZ", c.body));
        if (c.cards) {
            EXPECT_EQ(cardCount(*inspector), *c.cards) << c.body.substr(0, 60);
        }
        inspector->reset();
    }
}

// Thousands of parts: the first cards at once, the rest on the event loop,
// every part in order and savable; a reset meanwhile stops the building.
TEST(MultipartInspector, ManyPartsShowTheFirstCardsAtOnceAndEveryCardInTime)
{
    ConsoleAlertPresenter alerts;
    constexpr int parts = 1000;
    QWidget window;
    auto inspector = MultipartInspector::make({}, alerts);
    inspector->setParent(&window);
    inspector->setGeometry(0, 0, 600, 400);
    window.resize(600, 400);
    window.show();
    inspector->inspect(testing::multipartRequest("multipart/form-data; boundary=XyZ", numberedParts(parts)));
    MultipartView* view = inspector->multipartView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->fields().size(), size_t(parts));
    ASSERT_EQ(view->cards().size(), size_t(MultipartView::firstCardCount)) << "a screenful at once";
    EXPECT_EQ(view->cards()[0]->nameLabel()->text(), QStringLiteral("f0"));
    EXPECT_FALSE(view->isComplete());

    ASSERT_TRUE(testing::spinUntil([&] { return view->isComplete(); }, std::chrono::seconds(60)));
    ASSERT_EQ(view->cards().size(), size_t(parts));
    for (int i = 0; i < parts; ++i)
        ASSERT_EQ(view->cards()[size_t(i)]->nameLabel()->text(), QStringLiteral("f%1").arg(i));
    MultipartFieldCard* last = view->cards().back();
    EXPECT_TRUE(last->saveButton()->isEnabled());
    testing::TemporaryDirectory folder;
    const QString path = QString::fromStdString((folder.path() / "last.txt").string());
    setFilePanelRunnerForTesting([&](QWidget*, const FilePanelOptions&, FilePanelCompletion done) { done(path); });
    last->saveField();
    setFilePanelRunnerForTesting({});
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << "the last part is savable";
    EXPECT_EQ(saved.readAll(), QByteArray("v"));

    // Laid out whole: in order, not overlapping, none squeezed, also after
    // the width or the font changed.
    const auto expectLaidOut = [&] {
        // A new width reaches the cards out of view a slice at a time.
        ASSERT_TRUE(testing::spinUntil([&] { return view->staleColumnCount() == 0; }, std::chrono::seconds(60)));
        QApplication::processEvents();
        int bottom = 0;
        for (MultipartFieldCard* card : view->cards()) {
            const int top = card->mapTo(view->widget(), QPoint(0, 0)).y();
            ASSERT_GE(top, bottom);
            ASSERT_EQ(card->height(), card->heightForWidth(card->width()));
            bottom = top + card->height();
        }
        EXPECT_LE(bottom, view->widget()->height());
    };
    expectLaidOut();
    inspector->setGeometry(0, 0, 400, 400);
    expectLaidOut();
    QFont larger = view->font();
    larger.setPointSizeF(larger.pointSizeF() * 1.5);
    view->setFont(larger);
    QApplication::processEvents();
    expectLaidOut();

    // Scrolled to the end, the last card is on screen.
    EXPECT_TRUE(testing::spinUntil(
        [&] {
            view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
            const QRect lastOnViewport(last->mapTo(view->viewport(), QPoint(0, 0)), last->size());
            return last->isVisible() && view->viewport()->rect().intersects(lastOnViewport);
        },
        std::chrono::seconds(5)));

    inspector->inspect(testing::multipartRequest("multipart/form-data; boundary=XyZ", numberedParts(parts)));
    inspector->reset();
    QApplication::processEvents();
    EXPECT_EQ(inspector->multipartView(), nullptr);
    EXPECT_TRUE(inspector->findChildren<MultipartFieldCard*>().isEmpty());
}

} // namespace
} // namespace vardun
