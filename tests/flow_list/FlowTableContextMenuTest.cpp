#include "flow_list/RequestCommandResponder.h"

#include "foundation/widgets/MenuItems.h"
#include "tests/flow_list/RequestCommandsTestSupport.h"

#include <QKeyEvent>
#include <QMenu>

#include <gtest/gtest.h>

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
