// The image's Quick Preview in a shown session window, opened with the
// space bar over the Response's Image tab: it follows the row the user
// clicks next, as the tab beside it does, showing that flow's image at its
// size, and closes when that flow has no image.

#include "app/AppDelegate.h"
#include "flow_list/FlowListController.h"
#include "flow_list/FlowListTableView.h"
#include "inspector_views/MessageImage.h"
#include "inspectors/ImageInspector.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/app/TabbedWindowTestSupport.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/inspectors/TestImages.h"

#include <QTest>

#include <string>

#include <gtest/gtest.h>

namespace vardun {
namespace {

testing::TestFlow exchange(const std::string& path, const std::string& type, const std::string& body)
{
    testing::TestFlow flow = testing::makeTestFlow("GET " + path + " HTTP/1.1\r\nHost: images.test\r\n\r\n");
    flow.respond("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size())
                 + "\r\n\r\n" + body)
        ->body()
        .setFinalized();
    return flow;
}

class QuickPreviewTest : public testing::ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        makeDelegate();
    }
    void TearDown() override
    {
        closeSessionWindows();
        ApplicationTest::TearDown();
    }

    // A click on the row of `flow` in the tab's flow list, once it is the
    // one selected.
    static void clickRow(SessionWindowController* tab, const std::shared_ptr<Flow>& flow)
    {
        FlowListController& list = testing::listOf(tab);
        FlowListTableView* table = list.tableView();
        int row = -1;
        for (int i = 0; i < list.flowList()->count(); ++i) {
            if (list.flowList()->at(i) == flow)
                row = i;
        }
        ASSERT_GE(row, 0) << "not listed";
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        ASSERT_TRUE(cell.isValid());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        ASSERT_TRUE(testing::spinUntil([&] {
            const std::vector<std::shared_ptr<Flow>> selected = tab->session()->selectedFlows().value().vector();
            return selected.size() == 1 && selected.front() == flow;
        })) << "the row's flow not selected";
    }
};

TEST_F(QuickPreviewTest, ThePreviewFollowsTheRowClickedAndClosesOnAFlowWithoutAnImage)
{
    SessionWindowController* tab = openWindowInFront();
    std::vector<std::shared_ptr<Flow>> flows;
    ASSERT_NO_FATAL_FAILURE(testing::refill(tab, 3, [&](int i) {
        testing::TestFlow made =
            i == 0   ? exchange("/first.png", "image/png", testing::encodedImage(240, 160, "PNG").toStdString())
            : i == 1 ? exchange("/second.png", "image/png", testing::encodedImage(360, 300, "PNG").toStdString())
                     : exchange("/page.html", "text/html", "<p>no picture</p>");
        flows.push_back(made.flow);
        return made;
    }));

    // View > Response, its Image tab clicked.
    ImageInspector* inspector = testing::showResponseImage(tab);
    ASSERT_NE(inspector, nullptr);
    const auto shownSize = [](const MessageImageView* view) {
        return view && view->image() ? view->image()->pixelSize() : QSize();
    };
    ASSERT_EQ(shownSize(inspector->imageView()), QSize(240, 160));

    // The space bar in the image.
    QTest::mouseClick(inspector->imageView(), Qt::LeftButton, {}, inspector->imageView()->rect().center());
    ASSERT_TRUE(testing::spinUntil([&] { return inspector->imageView()->hasFocus(); }));
    testing::press(QKeySequence(Qt::Key_Space));
    ASSERT_TRUE(testing::spinUntil([&] { return inspector->previewWindow() != nullptr; })) << "no preview";
    QPointer<QWidget> preview = inspector->previewWindow();
    EXPECT_EQ(shownSize(inspector->previewImageView()), QSize(240, 160));
    EXPECT_EQ(preview->size(), QSize(240, 160));

    // Another image's row: the preview shows that image, at its size, over
    // the tab that shows it.
    ASSERT_NO_FATAL_FAILURE(clickRow(tab, flows[1]));
    ASSERT_TRUE(testing::spinUntil([&] { return shownSize(inspector->imageView()) == QSize(360, 300); }));
    ASSERT_TRUE(preview);
    EXPECT_EQ(inspector->previewWindow(), preview.data()) << "the open preview closed";
    EXPECT_EQ(shownSize(inspector->previewImageView()), QSize(360, 300)) << "still the first flow's image";
    EXPECT_EQ(preview->size(), QSize(360, 300)) << "still the first image's size";
    EXPECT_TRUE(preview->windowTitle().contains(QStringLiteral("second"))) << preview->windowTitle().toStdString();
    const QRectF drawn = *inspector->imageView()->displayedImageRect();
    const QPoint imageCentre = inspector->imageView()->mapToGlobal(drawn.center()).toPoint();
    EXPECT_LE((preview->geometry().center() - imageCentre).manhattanLength(), 2) << "not over the image";

    // A row without an image: the preview closes.
    ASSERT_NO_FATAL_FAILURE(clickRow(tab, flows[2]));
    EXPECT_TRUE(testing::spinUntil([&] { return inspector->previewWindow() == nullptr; }))
        << "the preview stayed over a flow without an image";
}

} // namespace
} // namespace vardun
