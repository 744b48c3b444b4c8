// Failures told late, once the desktop's tool gave up (xdg-email on a
// desktop without a mail program, xdg-open on one without a file manager),
// after the user went on: the tab that asked was torn off (its host left
// to other tabs, or dissolved), or another tab came to the front. The alert
// finds its own tab, brings it forward first and stands over it,
// window-modal, with the application's message boxes.

#include "app/MessageBoxAlertPresenter.h"
#include "foundation/widgets/Windows.h"
#include "info_bar/InfoGrid.h"
#include "inspectors/ImageInspector.h"
#include "session_window/WindowTabGroup.h"
#include "tests/app/ApplicationTestSupport.h"
#include "tests/core/CoreTestSupport.h"
#include "tests/platform/ScratchDesktop.h"
#include "tests/support/ShownMenus.h"
#include "ui_common/FileSharePicker.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace vardun {
namespace {

// What asked, in the tab under test.
enum class Asked { imageEmail, clientFolder };
// What the user did before the failure came.
enum class Move { tornOffFromTwoTabs, tornOffFromThreeTabs, otherTabInFront };

std::string askedName(Asked asked)
{
    return asked == Asked::imageEmail ? "ImageShareEmail" : "InfoBarShowInFolder";
}

const char* moveName(Move move)
{
    switch (move) {
    case Move::tornOffFromTwoTabs:
        return "torn off a window of two tabs, which dissolved";
    case Move::tornOffFromThreeTabs:
        return "torn off a window of three tabs, which lives on";
    case Move::otherTabInFront:
        return "another tab brought to the front";
    }
    return "";
}

// The application's own message boxes, for every test of the program.
MessageBoxAlertPresenter& messageBoxes()
{
    static MessageBoxAlertPresenter boxes;
    return boxes;
}

// A message box as it showed: where and how, and which tab was in front of
// the window it stood over at that moment.
struct SeenBox {
    QString text;
    Qt::WindowModality modality = Qt::NonModal;
    QPointer<QWidget> over;      // the top level it was made transient for
    QPointer<QWidget> shownPage; // the page in front of that top level
};

// Reads and answers with OK each message box as it shows, also one that
// runs a modal loop of its own.
class BoxWatcher {
public:
    BoxWatcher()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() || answered_.contains(box) || !box->windowHandle())
                    continue;
                answered_.append(box);
                SeenBox shown {box->text(), box->windowModality(), nullptr, nullptr};
                if (QWindow* transient = box->windowHandle()->transientParent()) {
                    for (QWidget* top : QApplication::topLevelWidgets()) {
                        if (top->windowHandle() == transient)
                            shown.over = top;
                    }
                }
                if (shown.over)
                    shown.shownPage = testing::pageShownWith(shown.over);
                seen.push_back(shown);
                for (QAbstractButton* button : box->buttons()) {
                    if (button->text() == QStringLiteral("OK"))
                        QTest::mouseClick(button, Qt::LeftButton);
                }
            }
        });
        timer_.start();
    }
    std::vector<SeenBox> seen;

private:
    QList<QPointer<QMessageBox>> answered_;
    QTimer timer_;
};

// Whether `menu` shows with the keyboard. The offscreen platform gives a
// shown window the focus a moment later: a menu clicked before that hands
// the focus to no window as it closes, and the application going inactive
// closes the popup its item opened.
bool hasTheKeys(const QMenu* menu)
{
    return menu && menu->isVisible() && QGuiApplication::focusWindow() == menu->windowHandle();
}

// The popup menu shown now, once it has the keys; null when none does.
QMenu* shownMenu()
{
    QMenu* menu = nullptr;
    testing::spinUntil([&] { return hasTheKeys(menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); });
    return hasTheKeys(menu) ? menu : nullptr;
}

// A step of the user's way that did not happen, told.
bool stepFailed(const char* step)
{
    ADD_FAILURE() << step << " did not happen";
    return false;
}

class TabLateAlertsTest : public testing::ApplicationTest, public ::testing::WithParamInterface<Asked> {
protected:
    TabLateAlertsTest() : ApplicationTest(messageBoxes()) {}

    void SetUp() override
    {
        ApplicationTest::SetUp();
        Keys::shownCopyURLHint().set(true);
        tools.holdRuns();
        if (GetParam() == Asked::imageEmail)
            tools.install(true);
        else
            tools.installFailingXdgOpen();
        std::ofstream(program) << "#!/bin/sh\n";
        makeDelegate();
    }

    void TearDown() override
    {
        closeSessionWindows();
        ApplicationTest::TearDown();
    }

    SessionWindowManager& windows() { return delegate->sessionWindowManager(); }

    // The tab's session holding one exchange, selected: an image response
    // to curl on this machine.
    void selectFlow(SessionWindowController* tab)
    {
        testing::refill(tab, 1, [this](int) { return testing::imageExchange(testing::localClient(program.string())); });
    }

    // Share > Email on the image in the Response inspector's Image tab,
    // from the image's context menu.
    static bool shareImageByEmail(SessionWindowController* tab)
    {
        ImageInspector* inspector = testing::showResponseImage(tab);
        if (!inspector)
            return stepFailed("the picture in the Response inspector’s Image tab");
        MessageImageView* view = inspector->imageView();
        const QPoint at = view->displayedImageRect()->center().toPoint();
        QContextMenuEvent request(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
        QApplication::sendEvent(view, &request);
        QMenu* menu = shownMenu();
        if (!menu || !testing::clickMenuItem(*menu, QStringLiteral("Share…")))
            return stepFailed("Share… in the image’s menu");
        FileSharePicker* picker = nullptr;
        if (!testing::spinUntil([&] {
                picker = qobject_cast<FileSharePicker*>(QApplication::activePopupWidget());
                return hasTheKeys(picker) && picker->emailWayKnown();
            }))
            return stepFailed("the share picker, answered about e-mail");
        if (!testing::clickMenuItem(*picker, QStringLiteral("Email")))
            return stepFailed("Email in the share picker");
        return true;
    }

    // Show in Folder beside the client's executable, in the details the
    // info bar's client icon opens; the details closed again, as the user
    // goes on.
    static bool revealClientProgram(SessionWindowController* tab)
    {
        RequestClientView* client = nullptr;
        if (!testing::spinUntil([&] {
                // The view is no QObject class of its own: found by its C++ type.
                for (QWidget* widget : tab->window()->findChildren<QWidget*>()) {
                    auto* each = dynamic_cast<RequestClientView*>(widget);
                    if (each && each->isVisible() && each->data() && each->isIconShown())
                        client = each;
                }
                return client != nullptr;
            }))
            return stepFailed("the client’s icon shown in the info bar");
        auto* icon = client->findChild<QToolButton*>(QString(), Qt::FindDirectChildrenOnly);
        if (!icon)
            return stepFailed("the client’s icon button");
        QTest::mouseClick(icon, Qt::LeftButton);
        QPointer<QWidget> details = client->detailsPopover();
        if (!details || !QTest::qWaitForWindowExposed(details))
            return stepFailed("the client’s details shown");
        auto* reveal = details->findChild<QToolButton*>(QStringLiteral("RevealProcessButton"));
        if (!reveal)
            return stepFailed("Show in Folder beside the executable");
        QTest::mouseClick(reveal, Qt::LeftButton);
        QTest::keyClick(details, Qt::Key_Escape);
        return testing::waitUntilGone(details);
    }

    bool ask(SessionWindowController* tab)
    {
        return GetParam() == Asked::imageEmail ? shareImageByEmail(tab) : revealClientProgram(tab);
    }

    QString expectedText() const
    {
        if (GetParam() == Asked::imageEmail)
            return QStringLiteral("“Email” could not be started.");
        return QStringLiteral("“%1” could not be opened.").arg(QString::fromStdString(folder.path().string()));
    }

    testing::TemporaryDirectory folder;
    const std::filesystem::path program = folder.path() / "curl";
    testing::FakeXdgEmail tools;
    testing::ScopedEnv path {"PATH", tools.path()};
    testing::ScopedEnv noBus {"DBUS_SESSION_BUS_ADDRESS", ""};
    testing::ScopedEnv noRuntimeBus {"XDG_RUNTIME_DIR", ""};
};

TEST_P(TabLateAlertsTest, StandsOverItsOwnTabBroughtForward)
{
    for (const Move move : {Move::tornOffFromTwoTabs, Move::tornOffFromThreeTabs, Move::otherTabInFront}) {
        SCOPED_TRACE(moveName(move));
        // The tab under test in front of a window of two or three tabs.
        SessionWindowController* first = openWindowInFront();
        SessionWindowController* tab = testing::openTab(windows());
        SessionWindowController* third = move == Move::tornOffFromThreeTabs ? testing::openTab(windows()) : nullptr;
        QWidget* host = WindowTabGroup::hostOf(tab->window());
        ASSERT_NO_FATAL_FAILURE(testing::activate(*host));
        ASSERT_NO_FATAL_FAILURE(testing::clickTab(tab));
        ASSERT_NO_FATAL_FAILURE(selectFlow(tab));
        ASSERT_TRUE(ask(tab)) << "asked the user's way";
        ASSERT_TRUE(testing::spinUntil([&] { return tools.heldRunStarted(); })) << "the desktop's tool never ran";

        // The user goes on, elsewhere, while the tool tries.
        if (move == Move::otherTabInFront) {
            ASSERT_NO_FATAL_FAILURE(testing::clickTab(first));
        } else {
            WindowTabGroup::tearOff(tab->window(), QPoint(60, 40));
            settle();
            ASSERT_EQ(WindowTabGroup::of(tab->window()), nullptr);
            ASSERT_EQ(WindowTabGroup::of(first->window()) != nullptr, third != nullptr);
            // The window the tab left is the one in front again.
            ASSERT_NO_FATAL_FAILURE(testing::activate(*WindowTabGroup::hostOf(first->window())));
        }
        ASSERT_FALSE(testing::isInFront(tab));

        BoxWatcher boxes;
        ASSERT_TRUE(tools.releaseHeldRun());
        ASSERT_TRUE(testing::spinUntil([&] { return !boxes.seen.empty(); })) << "the failure was not told";
        const SeenBox& shown = boxes.seen.front();
        EXPECT_EQ(shown.text, expectedText());
        EXPECT_EQ(shown.modality, Qt::WindowModal) << "not a sheet over a window";
        EXPECT_EQ(shown.over, tab->window()->window()) << "over another window than the one showing its tab";
        EXPECT_EQ(shown.shownPage, tab->window()) << "its tab was not brought to the front";
        EXPECT_EQ(boxes.seen.size(), 1u);
        closeSessionWindows();
    }
}

INSTANTIATE_TEST_SUITE_P(, TabLateAlertsTest, ::testing::Values(Asked::imageEmail, Asked::clientFolder),
                         [](const ::testing::TestParamInfo<Asked>& info) { return askedName(info.param); });

} // namespace
} // namespace vardun
