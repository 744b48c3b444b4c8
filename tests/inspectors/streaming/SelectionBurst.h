#pragma once

// A burst of selection changes in a stream inspector's list, as a held key
// or quick clicks make them, and what it must end on: the last row alone
// highlighted and current, its text in the detail's page. The detail's text
// view waits for its page in an event loop of its own, where the next
// presses reach the table: each step comes on a timer of its own (one
// repeating timer would not fire again while its last step is handled),
// `apart` after the one before as a key repeats, or all queued at once as
// they pile up behind a page that answers late.

#include "editor/EditorController.h"
#include "tests/support/EditorPageTexts.h"
#include "tests/support/NestedWaitLimit.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace vardun::testing {

struct SelectionBurst {
    int from = 0; // the row selected before it
    int steps = 0;
    bool clicks = false; // else Down presses
    std::chrono::milliseconds apart {0};
    // When set, one more message arrives before each step (1 to steps).
    std::function<void(int step)> oneMoreArrives;
};

// Sends `burst` to `table`, whose detail shows row burst.from in `page`
// (loaded), and waits until every step was handled and every message that
// arrived is a row. Counts the texts the page is given from here on.
inline void sendSelectionBurst(QAbstractItemView& table, EditorController& page, const SelectionBurst& burst)
{
    const int rowsBefore = table.model()->rowCount();
    startCountingPageTexts(page);
    const NestedWaitLimit limit(kFollowUpLimit);
    int sent = 0;
    for (int step = 1; step <= burst.steps; ++step) {
        QTimer::singleShot(burst.apart * step, &table, [&, step] {
            if (burst.oneMoreArrives)
                burst.oneMoreArrives(step);
            if (burst.clicks) {
                const QModelIndex row = table.model()->index(burst.from + step, 0);
                QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, table.visualRect(row).center());
            } else {
                QTest::keyClick(&table, Qt::Key_Down);
            }
            ++sent;
        });
    }
    ASSERT_TRUE(spinUntil([&] { return sent == burst.steps; }, kFollowUpLimit));
    EXPECT_FALSE(limit.passed()) << "a wait for the page slept until the test woke the loop";
    if (burst.oneMoreArrives)
        ASSERT_TRUE(spinUntil([&] { return table.model()->rowCount() == rowsBefore + burst.steps; }, kFollowUpLimit));
}

// The burst's end: the detail shows row `last` (once `shown` holds;
// `describeShown` names what it shows instead) with `text` in the page,
// which was given no more than `mostPageTexts` texts; that row alone is
// highlighted, and current.
inline void expectSelectionEndedOn(QAbstractItemView& table, EditorController& page, int last,
                                   const std::function<bool()>& shown,
                                   const std::function<std::string()>& describeShown, const QString& text,
                                   int mostPageTexts)
{
    EXPECT_TRUE(spinUntil(shown, kFollowUpLimit)) << "the detail shows " << describeShown();
    EXPECT_EQ(page.getText().toStdString(), text.toStdString());
    EXPECT_LE(countedPageTexts(page), mostPageTexts) << "texts the page was given";
    const QModelIndexList highlighted = table.selectionModel()->selectedRows();
    ASSERT_EQ(highlighted.size(), 1);
    EXPECT_EQ(highlighted.front().row(), last);
    EXPECT_EQ(table.currentIndex().row(), last);
}

} // namespace vardun::testing
