#include "flow_list/RequestCommandResponder.h"

#include "foundation/widgets/MenuItems.h"
#include "tests/flow_list/RequestCommandsTestSupport.h"
#include "tests/support/ShownMenus.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vardun::testing {
namespace {

// Rows: 0 and 1 GET with a response body, 2 a POST with a body and no
// response.
class FlowTableContextMenuTest : public RequestCommandsTest {
protected:
    void SetUp() override
    {
        RequestCommandsTest::SetUp();
        addGet("http://example.test/a", 1);
        addGet("http://example.test/b", 2);
        addFlow("POST http://example.test/form HTTP/1.1\r\nHost: example.test\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 10\r\n\r\nname=value");
    }

    QMenu& menu() { return *table->contextMenu(); }
    // What the table does when a context menu is asked for on `clicked`.
    void openMenu(std::initializer_list<int> selected, int clicked)
    {
        selectRows(selected, clicked);
        emit table->contextMenuAboutToShow(&menu());
        emit menu().aboutToShow();
    }
    void pressAlt(QMenu& in, bool down)
    {
        QKeyEvent event(down ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Alt,
                        down ? Qt::AltModifier : Qt::NoModifier);
        QCoreApplication::sendEvent(&in, &event);
    }
    QMenu* submenu(const QString& title)
    {
        for (QAction* item : menu().actions()) {
            if (item->text() == title)
                return item->menu();
        }
        return nullptr;
    }
    QAction* item(QMenu& in, const QString& title)
    {
        for (QAction* candidate : in.actions()) {
            if (candidate->text() == title && candidate->isVisible())
                return candidate;
        }
        return nullptr;
    }

    // The visible items: "-" for a separator, "(off)" after a disabled
    // item, a submenu's items in brackets after its title.
    static QStringList shown(const QMenu& in)
    {
        QStringList titles;
        for (const QAction* item : in.actions()) {
            if (!item->isVisible())
                continue;
            if (item->isSeparator()) {
                titles.append(QStringLiteral("-"));
                continue;
            }
            QString title = item->text() + (item->isEnabled() ? QString() : QStringLiteral(" (off)"));
            if (item->menu())
                title += QStringLiteral(" [") + shown(*item->menu()).join(QStringLiteral(", ")) + QLatin1Char(']');
            titles.append(title);
        }
        return titles;
    }
};

TEST_F(FlowTableContextMenuTest, TheMenuFollowsTheRowsItActsOn)
{
    const QStringList several = {
        QStringLiteral("Copy URLs"),
        QStringLiteral("Copy [as curl, as CSV, -, Numbers]"),
        QStringLiteral("Export [as CSV, as HAR, -, Response Bodies]"),
        QStringLiteral("-"),
        QStringLiteral("Repeat"),
        QStringLiteral("-"),
        QStringLiteral("Star"),
        QStringLiteral("Delete"),
    };
    const QStringList oneWithoutResponse = {
        QStringLiteral("Open in New Window (off)"),
        QStringLiteral("Open URL Viewer (off)"),
        QStringLiteral("-"),
        QStringLiteral("Copy URL"),
        QStringLiteral("Copy [as curl, as CSV, -, Number, -, Request Headers, Request Body, Response Headers (off), "
                       "Response Body (off)]"),
        QStringLiteral("Export [as CSV, as HAR, -, Request Body, Response Body (off)]"),
        QStringLiteral("-"),
        QStringLiteral("Repeat"),
        QStringLiteral("Edit in Composer… (off)"),
        QStringLiteral("-"),
        QStringLiteral("Star"),
        QStringLiteral("Delete"),
    };
    struct Case {
        const char* name;
        std::initializer_list<int> selected;
        int clicked;
        QStringList items;
    };
    const Case cases[] = {
        {"below the last row", {0, 1}, -1, {}},
        {"on one of the selected rows", {0, 1}, 1, several},
        {"on an unselected row", {0, 1}, 2, oneWithoutResponse},
        {"on the only selected row", {2}, 2, oneWithoutResponse},
    };
    for (const Case& c : cases) {
        openMenu(c.selected, c.clicked);
        EXPECT_EQ(shown(menu()), c.items) << c.name;
    }
    EXPECT_EQ(menu().findChildren<QMenu*>().size(), 2) << "the submenus of earlier openings are gone";
}

TEST_F(FlowTableContextMenuTest, AltShowsTheAlternateCopyItems)
{
    openMenu({0}, 0);
    QMenu* copy = submenu(QStringLiteral("Copy"));
    ASSERT_NE(copy, nullptr);
    emit copy->aboutToShow();
    pressAlt(*copy, true);
    EXPECT_EQ(shown(*copy),
              (QStringList {QStringLiteral("as Multiline curl"), QStringLiteral("as CSV"), QStringLiteral("-"),
                            QStringLiteral("Number"), QStringLiteral("-"), QStringLiteral("Request Headers"),
                            QStringLiteral("Request Headers and Body (off)"), QStringLiteral("Response Headers"),
                            QStringLiteral("Response Headers and Body")}));
    pressAlt(*copy, false);
    EXPECT_EQ(shown(*copy).first(), QStringLiteral("as curl"));

    openMenu({0, 1}, 0);
    copy = submenu(QStringLiteral("Copy"));
    ASSERT_NE(copy, nullptr);
    emit copy->aboutToShow();
    pressAlt(menu(), true);
    EXPECT_EQ(shown(*copy), (QStringList {QStringLiteral("as Multiline curl"), QStringLiteral("as CSV"),
                                          QStringLiteral("-"), QStringLiteral("Numbers")}));
}

// The user's way to the alternates: the menu a right press on a row
// shows, its Copy submenu opened with the keys, and Alt pressed in it as
// the window system hands an open menu its keys. Both menus stay open with
// the alternates in place and the keyboard on the one shown where its item
// was; Alt let go of gives the first items back; with Alt held again,
// Return or a click takes an alternate.
TEST_F(FlowTableContextMenuTest, AltHeldInTheShownCopyMenuPicksItsAlternates)
{
    window->resize(400, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    const QPoint row = table->viewport()->mapTo(window.get(), table->visualRect(model->index(0, 0)).center());
    const QStringList alternates = {QStringLiteral("as Multiline curl"),
                                    QStringLiteral("as CSV"),
                                    QStringLiteral("-"),
                                    QStringLiteral("Number"),
                                    QStringLiteral("-"),
                                    QStringLiteral("Request Headers"),
                                    QStringLiteral("Request Headers and Body (off)"),
                                    QStringLiteral("Response Headers"),
                                    QStringLiteral("Response Headers and Body")};
    const auto activeTitle = [](const QMenu& in) {
        return in.activeAction() ? in.activeAction()->text().toStdString() : std::string();
    };

    struct Case {
        const char* name;
        std::function<void(QMenu& copy)> pick; // with Alt held
        std::function<bool(const QString&)> copied;
    };
    const Case cases[] = {
        {"Return on the item under the keyboard",
         [](QMenu& copy) { QTest::keyClick(copy.windowHandle(), Qt::Key_Return, Qt::AltModifier); },
         [](const QString& text) {
             return text.startsWith(QStringLiteral("curl ")) && text.contains(QStringLiteral(" \\\n"));
         }},
        {"a click on an alternate",
         [](QMenu& copy) { EXPECT_TRUE(clickMenuItem(copy, QStringLiteral("Response Headers and Body"))); },
         [](const QString& text) {
             return text.startsWith(QStringLiteral("HTTP/1.1 200 OK\n")) && text.endsWith(QStringLiteral("\n\nhello"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QGuiApplication::clipboard()->clear();
        selectRows({0});
        // The table runs its menu in exec(): the user's steps run in there.
        QTimer::singleShot(0, table, [&] {
            [&] {
                ASSERT_TRUE(spinUntil([&] { return menu().isVisible(); }, kFollowUpLimit)) << "no menu";
                for (int i = 0; i < 12 && activeTitle(menu()) != "Copy"; ++i)
                    QTest::keyClick(menu().windowHandle(), Qt::Key_Down);
                QTest::keyClick(menu().windowHandle(), Qt::Key_Right);
                QMenu* copy = submenu(QStringLiteral("Copy"));
                ASSERT_NE(copy, nullptr);
                ASSERT_TRUE(spinUntil([&] { return copy->isVisible(); }, kFollowUpLimit)) << "no Copy submenu";
                ASSERT_EQ(activeTitle(*copy), "as curl");

                QTest::keyPress(copy->windowHandle(), Qt::Key_Alt);
                ASSERT_TRUE(copy->isVisible() && menu().isVisible()) << "Alt closed the menus";
                EXPECT_EQ(shown(*copy), alternates);
                EXPECT_EQ(activeTitle(*copy), "as Multiline curl");

                QTest::keyRelease(copy->windowHandle(), Qt::Key_Alt);
                ASSERT_TRUE(copy->isVisible()) << "letting go of Alt closed the menu";
                EXPECT_EQ(shown(*copy).first(), QStringLiteral("as curl"));
                EXPECT_EQ(activeTitle(*copy), "as curl");

                QTest::keyPress(copy->windowHandle(), Qt::Key_Alt);
                c.pick(*copy);
            }();
            // Whatever failed above, exec() is not left waiting on a menu.
            while (QWidget* open = QApplication::activePopupWidget())
                open->close();
        });
        QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, row);
        QTest::mouseRelease(window->windowHandle(), Qt::RightButton, {}, row);
        QTest::keyRelease(window->windowHandle(), Qt::Key_Alt);
        EXPECT_TRUE(spinUntil([&] { return c.copied(clipboardText()); }, kFollowUpLimit))
            << "the clipboard holds " << clipboardText().toStdString();
    }
}

TEST_F(FlowTableContextMenuTest, ItemsActOnTheClickedRowAndKeepTheSelection)
{
    openMenu({0, 1}, 2);
    QAction* copyURL = item(menu(), QStringLiteral("Copy URL"));
    ASSERT_NE(copyURL, nullptr);
    copyURL->trigger();
    EXPECT_EQ(clipboardText(), QStringLiteral("http://example.test/form"));
    EXPECT_EQ(table->selectedRows(), (IndexSet {0, 1}));

    QMenu* copy = submenu(QStringLiteral("Copy"));
    ASSERT_NE(copy, nullptr);
    QAction* body = item(*copy, QStringLiteral("Request Body"));
    ASSERT_NE(body, nullptr);
    body->trigger();
    EXPECT_EQ(clipboardText(), QStringLiteral("name=value"));
}

// The user's way there: a right press on a row outside the selection, then
// the menu it brings up. The selection stays (the inspectors keep their
// flows), the menu is the clicked flow's, its items act on that flow alone,
// and the row is ringed, not selected, while the menu is open.
TEST_F(FlowTableContextMenuTest, ARightPressOutsideTheSelectionLeavesItAndRingsTheRow)
{
    window->resize(400, 300);
    window->show();
    selectRows({0, 1});
    const QRect cell = table->visualRect(model->index(2, 0));
    const QPoint point = cell.center();
    QTest::mousePress(table->viewport(), Qt::RightButton, {}, point);
    EXPECT_EQ(table->selectedRows(), (IndexSet {0, 1}));

    QStringList items;
    QImage picture;
    QTimer::singleShot(0, table, [&] {
        items = shown(menu());
        picture = table->viewport()->grab().toImage();
        if (QAction* copyURL = item(menu(), QStringLiteral("Copy URL")))
            copyURL->trigger();
        menu().close();
    });
    QContextMenuEvent request(QContextMenuEvent::Mouse, point, table->viewport()->mapToGlobal(point));
    QApplication::sendEvent(table->viewport(), &request);
    QTest::mouseRelease(table->viewport(), Qt::RightButton, {}, point);

    ASSERT_FALSE(items.isEmpty());
    EXPECT_EQ(items.first(), QStringLiteral("Open in New Window (off)")) << "the one-flow menu";
    EXPECT_EQ(clipboardText(), QStringLiteral("http://example.test/form"));
    EXPECT_EQ(table->selectedRows(), (IndexSet {0, 1}));
    EXPECT_EQ(table->clickedRow(), -1);
    const QColor ring = table->palette().color(QPalette::Active, QPalette::Highlight);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixelColor(1, point.y()), ring) << "the ring's left edge";
    EXPECT_NE(picture.pixelColor(cell.right() - 4, point.y()), ring) << "the row is not drawn selected";
}

TEST_F(FlowTableContextMenuTest, StarReadsUnstarWhenEveryTargetIsStarred)
{
    flowList->at(0)->setStarred(true);
    openMenu({0, 1}, 0);
    EXPECT_EQ(shown(menu()).at(6), QStringLiteral("Star"));
    flowList->at(1)->setStarred(true);
    openMenu({0, 1}, 0);
    EXPECT_EQ(shown(menu()).at(6), QStringLiteral("Unstar"));
    item(menu(), QStringLiteral("Unstar"))->trigger();
    EXPECT_FALSE(flowList->at(0)->isStarred() || flowList->at(1)->isStarred());
}

TEST_F(FlowTableContextMenuTest, OtherMenusAreLeftAlone)
{
    QMenu other;
    other.addAction(QStringLiteral("Mine"));
    selectRows({0}, 0);
    responder->menuWillOpen(&other);
    EXPECT_EQ(shown(other), QStringList {QStringLiteral("Mine")});
}

} // namespace
} // namespace vardun::testing
