#include "foundation/alerts/Alert.h"
#include "foundation/widgets/FilePanel.h"
#include "inspector_views/MultipartView.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>

namespace vardun {
namespace {

class RecordingAlerts final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        alerts.push_back(alert);
        return Alert::firstButtonReturn;
    }
    std::vector<Alert> alerts;
};

std::vector<std::shared_ptr<MultipartField>> fieldsOf(const std::string& body)
{
    auto request = testing::multipartRequest("multipart/form-data; boundary=XyZ", body);
    auto fields = request->body().asMultipart(QStringLiteral("XyZ"));
    return fields ? std::move(*fields) : std::vector<std::shared_ptr<MultipartField>> {};
}

const std::string kBody = "--XyZ\r\n"
                          "Content-Disposition: form-data; name=\"comment\"\r\n\r\n"
                          "Hello there\r\n"
                          "--XyZ\r\n"
                          "Content-Disposition: form-data; name=\"upload\"; filename=\"../../.ssh/id_rsa\"\r\n"
                          "Content-Type: application/octet-stream\r\n\r\n"
                          "\x01\x02\x03\r\n"
                          "--XyZ\r\n"
                          "Content-Disposition: form-data; name=\"typed\"\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\n"
                          "plain\r\n"
                          "--XyZ\r\n"
                          "Content-Disposition: form-data; name=\"empty\"\r\n\r\n"
                          "\r\n"
                          "--XyZ--\r\n";

class MultipartViewTest : public ::testing::Test {
protected:
    void TearDown() override { setFilePanelRunnerForTesting({}); }
    RecordingAlerts alerts;
};

TEST_F(MultipartViewTest, OneCardPerPartInBodyOrder)
{
    MultipartView view(fieldsOf(kBody), alerts);
    ASSERT_EQ(view.cards().size(), 4u);
    const auto& cards = view.cards();
    EXPECT_EQ(cards[0]->nameLabel()->text(), QStringLiteral("comment"));
    EXPECT_EQ(cards[0]->valueLabel()->text(), QStringLiteral("Hello there"));
    EXPECT_EQ(cards[0]->mimeTypeTag(), nullptr);
    EXPECT_EQ(cards[0]->filenameTag(), nullptr);
    EXPECT_EQ(cards[0]->proposedFilename(), QStringLiteral("comment.txt"));

    ASSERT_TRUE(cards[1]->mimeTypeTag());
    EXPECT_EQ(cards[1]->mimeTypeTag()->text(), QStringLiteral("application/octet-stream"));
    ASSERT_TRUE(cards[1]->filenameTag());
    EXPECT_EQ(cards[1]->filenameTag()->text(), QStringLiteral("../../.ssh/id_rsa")) << "shown as sent";
    EXPECT_EQ(cards[1]->proposedFilename(), QStringLiteral("id_rsa")) << "saved as one safe name";
    EXPECT_EQ(cards[1]->valueLabel()->font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());

    ASSERT_TRUE(cards[2]->mimeTypeTag()) << "text/plain with a parameter is not plain text/plain";
    EXPECT_TRUE(cards[3]->saveButton()->isEnabled() == false) << "an empty part";
    EXPECT_TRUE(cards[0]->saveButton()->isEnabled());

    MultipartView none({}, alerts);
    EXPECT_TRUE(none.cards().empty());
}

TEST_F(MultipartViewTest, SavingWritesThePartAndReportsAFailure)
{
    QWidget window;
    MultipartView* view = new MultipartView(fieldsOf(kBody), alerts, &window);
    testing::TemporaryDirectory folder;
    const QString good = QString::fromStdString((folder.path() / "part.bin").string());
    const QString bad = QString::fromStdString((folder.path() / "missing" / "part.bin").string());
    QString answer = good;
    QString proposed;
    setFilePanelRunnerForTesting([&](QWidget*, const FilePanelOptions& options, FilePanelCompletion done) {
        proposed = options.proposedName;
        done(answer);
    });

    view->cards()[1]->saveField();
    EXPECT_EQ(proposed, QStringLiteral("id_rsa"));
    QFile saved(good);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("\x01\x02\x03"));
    EXPECT_TRUE(alerts.alerts.empty());

    answer = bad;
    view->cards()[0]->saveField();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Failed to save as: ") + bad);
    EXPECT_FALSE(alerts.alerts[0].informativeText.isEmpty());
}

TEST_F(MultipartViewTest, HostilePartsStayBounded)
{
    // A part of 300 000 characters is shown cut, saying how much is left out.
    const std::string big(300'000, 'x');
    std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"big\"\r\n\r\n" + big
        + "\r\n--XyZ\r\nContent-Disposition: form-data; name=\"dots\"; filename=\"..\"\r\n\r\nz\r\n--XyZ--\r\n";
    MultipartView view(fieldsOf(body), alerts);
    ASSERT_EQ(view.cards().size(), 2u);
    const QString shown = view.cards()[0]->valueLabel()->text();
    EXPECT_LT(shown.size(), 100'200);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("more characters)")));
    EXPECT_EQ(view.cards()[1]->proposedFilename(), QStringLiteral("Part"));
}

TEST_F(MultipartViewTest, ANewWidthLaysOutTheCardsInViewAtOnceAndTheOthersLater)
{
    // Values that wrap to more lines at the narrower width.
    std::string body;
    for (int i = 0; i < 400; ++i) {
        body += "--XyZ\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\n";
        for (int word = 0; word < 40; ++word)
            body += "word" + std::to_string(word) + " ";
        body += "\r\n";
    }
    body += "--XyZ--\r\n";
    QWidget window;
    window.resize(1000, 700);
    auto* view = new MultipartView(fieldsOf(body), alerts, &window);
    view->setGeometry(0, 0, 1000, 700);
    window.show();
    testing::spinUntil([&] { return view->isComplete() && view->staleColumnCount() == 0; });
    QCoreApplication::processEvents();
    const auto laidOutFor = [](const MultipartFieldCard* card, int width) {
        return card->width() == width && card->height() == card->heightForWidth(width);
    };
    ASSERT_TRUE(laidOutFor(view->cards()[200], view->cards()[200]->width()));

    // From the middle, as a reader would be.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    const auto firstInView = [&] {
        for (const MultipartFieldCard* card : view->cards()) {
            if (card->mapTo(view->viewport(), QPoint(0, 0)).y() >= 0)
                return card;
        }
        return static_cast<const MultipartFieldCard*>(nullptr);
    };
    const MultipartFieldCard* anchor = firstInView();
    ASSERT_NE(anchor, nullptr);
    const int anchorY = anchor->mapTo(view->viewport(), QPoint(0, 0)).y();

    view->resize(600, 700);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int narrow = view->viewport()->width() - 32;
    EXPECT_GT(view->staleColumnCount(), 0u) << "the runs far from the view wait for a later turn";
    int inView = 0;
    for (const MultipartFieldCard* card : view->cards()) {
        const QRect shown(card->mapTo(view->viewport(), QPoint(0, 0)), card->size());
        if (!shown.intersects(view->viewport()->rect()))
            continue;
        ++inView;
        EXPECT_TRUE(laidOutFor(card, narrow)) << card->field()->name().toStdString();
    }
    EXPECT_GT(inView, 0);

    testing::spinUntil([&] { return view->staleColumnCount() == 0; });
    QCoreApplication::processEvents();
    for (const MultipartFieldCard* card : view->cards())
        ASSERT_TRUE(laidOutFor(card, narrow)) << card->field()->name().toStdString();
    // Taller cards above it did not push the reader's card out of view.
    EXPECT_LT(std::abs(anchor->mapTo(view->viewport(), QPoint(0, 0)).y() - anchorY), view->viewport()->height() / 2);
}

} // namespace
} // namespace vardun
