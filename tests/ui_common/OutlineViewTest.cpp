#include "ui_common/OutlineView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <gtest/gtest.h>

#include <memory>

namespace vardun {
namespace {

// Answers a menu per item: its own for "Host", none for "Empty".
class MenuDelegate : public QObject, public NSOutlineViewContextMenuDelegate {
public:
    std::optional<QMenu*> outlineViewContextMenuForItem(BaseOutlineView&, const QModelIndex& item) override
    {
        asked << item.data().toString();
        if (item.data().toString() == QStringLiteral("Empty"))
            return nullptr;
        return &itemMenu;
    }
    QMenu itemMenu;
    QStringList asked;
};

// Adopts the protocol but leaves the method out.
class SilentDelegate : public QObject, public NSOutlineViewContextMenuDelegate {};

class OutlineFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto* host = new QStandardItem(QStringLiteral("Host"));
        host->appendRow(new QStandardItem(QStringLiteral("Path")));
        model.appendRow(host);
        model.appendRow(new QStandardItem(QStringLiteral("Empty")));
        outline.setModel(&model);
        outline.expandAll();
        outline.setMenu(&ownMenu);
        outline.resize(200, 300);
        outline.show();
        QApplication::processEvents();
    }

    QPoint rowPoint(const QModelIndex& index) const { return outline.visualRect(index).center(); }
    QPoint belowTheRows() const { return {20, 280}; }
    QMenu* menuAt(const QPoint& point, QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse)
    {
        QContextMenuEvent event(reason, point, outline.viewport()->mapToGlobal(point));
        return outline.menuForEvent(event);
    }

    QStandardItemModel model;
    BaseOutlineView outline;
    QMenu ownMenu;
};

TEST_F(OutlineFixture, MenuOfTheItemUnderThePointer)
{
    MenuDelegate delegate;
    outline.setContextMenuDelegate(&delegate);
    const QModelIndex path = model.index(0, 0, model.index(0, 0));
    outline.setCurrentIndex(model.index(1, 0)); // the selection plays no part
    struct Case {
        QPoint point;
        QContextMenuEvent::Reason reason;
        QMenu* menu;
    };
    for (const Case& c : {Case {rowPoint(path), QContextMenuEvent::Mouse, &delegate.itemMenu},
                          Case {rowPoint(model.index(1, 0)), QContextMenuEvent::Mouse, nullptr}, // the item has none
                          Case {belowTheRows(), QContextMenuEvent::Mouse, &ownMenu},
                          Case {rowPoint(path), QContextMenuEvent::Keyboard, &ownMenu}}) {
        EXPECT_EQ(menuAt(c.point, c.reason), c.menu);
    }
    EXPECT_EQ(delegate.asked, (QStringList {"Path", "Empty"}));
}

TEST_F(OutlineFixture, OwnMenuWithoutAnAnsweringDelegate)
{
    SilentDelegate silent;
    outline.setContextMenuDelegate(&silent);
    EXPECT_EQ(menuAt(rowPoint(model.index(0, 0))), &ownMenu);

    auto gone = std::make_unique<MenuDelegate>();
    outline.setContextMenuDelegate(gone.get());
    gone.reset();
    EXPECT_EQ(outline.contextMenuDelegate(), nullptr);
    EXPECT_EQ(menuAt(rowPoint(model.index(0, 0))), &ownMenu);
}

TEST_F(OutlineFixture, RightClickAndMetaClickOpenTheItemMenu)
{
    MenuDelegate delegate;
    outline.setContextMenuDelegate(&delegate);
    const QPoint point = rowPoint(model.index(0, 0));

    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, point, outline.viewport()->mapToGlobal(point));
    QApplication::sendEvent(outline.viewport(), &rightClick);
    EXPECT_TRUE(delegate.itemMenu.isVisible());
    delegate.itemMenu.hide();

    QMouseEvent metaClick(QEvent::MouseButtonPress, point, outline.viewport()->mapToGlobal(point), Qt::LeftButton,
                          Qt::LeftButton, Qt::MetaModifier);
    QApplication::sendEvent(outline.viewport(), &metaClick);
    EXPECT_TRUE(delegate.itemMenu.isVisible());
    EXPECT_EQ(delegate.asked, (QStringList {"Host", "Host"}));
    delegate.itemMenu.hide();
}

TEST(OutlineView, OpensAndClosesARowWithTheRowsUnderItThatHaveChildren)
{
    // Two hosts of three paths of two matches each.
    QStandardItemModel model;
    for (int h = 0; h < 2; ++h) {
        auto* host = new QStandardItem(QStringLiteral("host %1").arg(h));
        for (int p = 0; p < 3; ++p) {
            auto* path = new QStandardItem(QStringLiteral("path %1").arg(p));
            for (int m = 0; m < 2; ++m)
                path->appendRow(new QStandardItem(QStringLiteral("match %1").arg(m)));
            host->appendRow(path);
        }
        model.appendRow(host);
    }
    BaseOutlineView outline;
    outline.setModel(&model);
    outline.resize(300, 600);
    const QModelIndex first = model.index(0, 0);
    const QModelIndex second = model.index(1, 0);
    auto shownRows = [&] {
        int rows = 0;
        for (QModelIndex at = outline.indexAt(QPoint(1, 1)); at.isValid(); at = outline.indexBelow(at))
            ++rows;
        return rows;
    };
    outline.show();
    QApplication::processEvents();
    EXPECT_EQ(shownRows(), 2);

    outline.setExpandedWithDescendants(first, true);
    EXPECT_TRUE(outline.isExpanded(first));
    for (int p = 0; p < 3; ++p) {
        EXPECT_TRUE(outline.isExpanded(model.index(p, 0, first))) << p;
        // Leaves are not marked open: that is what made the view's own
        // recursive expand dear.
        EXPECT_FALSE(outline.isExpanded(model.index(0, 0, model.index(p, 0, first)))) << p;
    }
    EXPECT_FALSE(outline.isExpanded(second));
    QApplication::processEvents();
    EXPECT_EQ(shownRows(), 2 + 3 + 3 * 2);

    outline.setExpandedWithDescendants(first, false);
    EXPECT_FALSE(outline.isExpanded(first));
    for (int p = 0; p < 3; ++p)
        EXPECT_FALSE(outline.isExpanded(model.index(p, 0, first))) << p;
    QApplication::processEvents();
    EXPECT_EQ(shownRows(), 2);
    // Opened again without descendants, its paths are closed.
    outline.setExpanded(first, true);
    QApplication::processEvents();
    EXPECT_EQ(shownRows(), 2 + 3);
}

} // namespace
} // namespace vardun
