#pragma once

// The application's message boxes as the user meets them: found once they
// show, read, and answered by a click on a button. A modal box runs a loop
// of its own inside the action that showed it; MessageBoxAnswerer answers
// those from a timer that runs in that loop.

#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

namespace vardun::testing {

// What a shown message box says.
struct ShownMessageBox {
    QString text;
    QString informativeText;
    QString detailedText;
    QStringList buttons; // less Qt's own "Show Details..."
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

inline ShownMessageBox readMessageBox(const QMessageBox& box)
{
    ShownMessageBox shown {box.text(), box.informativeText(), box.detailedText(), {}, box.icon()};
    for (QAbstractButton* button : box.buttons())
        if (!button->text().endsWith(QStringLiteral("Details...")))
            shown.buttons << button->text();
    return shown;
}

// A shown message box that is not in `seen`; null when none is.
inline QMessageBox* shownMessageBoxBut(const QList<QPointer<QMessageBox>>& seen)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && !seen.contains(box))
            return box;
    }
    return nullptr;
}

// Clicks the button titled `title`; false when the box has none.
inline bool clickMessageBoxButton(QMessageBox& box, const QString& title)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == title) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// Message boxes shown by a test's actions, sheets and modal ones alike.
class ShownMessageBoxes {
public:
    // The box that shows next, once it does; null when none does.
    QMessageBox* next()
    {
        QMessageBox* found = nullptr;
        spinUntil([&] { return (found = shownMessageBoxBut(answered_)) != nullptr; });
        return found;
    }
    // Clicks the button titled `title` and waits for the box to go.
    bool answer(QMessageBox& box, const QString& title)
    {
        answered_.append(&box);
        QPointer<QMessageBox> gone(&box);
        return clickMessageBoxButton(box, title) && spinUntil([&] { return !gone || !gone->isVisible(); });
    }

    // From now on, each box that shows is read into `shown` and answered
    // with the next of `titles` (the last box's button when they run out),
    // also while it runs a modal loop of its own.
    void answerAsTheyShow(QStringList titles)
    {
        titles_ = std::deque<QString>(titles.begin(), titles.end());
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            QMessageBox* box = shownMessageBoxBut(answered_);
            if (!box)
                return;
            shown.push_back(readMessageBox(*box));
            answered_.append(box);
            const QString title = titles_.empty() ? shown.back().buttons.value(shown.back().buttons.size() - 1)
                                                  : titles_.front();
            if (!titles_.empty())
                titles_.pop_front();
            clickMessageBoxButton(*box, title);
        });
        timer_.start();
    }

    std::vector<ShownMessageBox> shown; // by answerAsTheyShow()

private:
    QList<QPointer<QMessageBox>> answered_;
    std::deque<QString> titles_;
    QTimer timer_;
};

// Show in Folder on a desktop that cannot open `folder`: the box that tells
// it shows over `parent` as every failed launch is told, and is answered.
inline void expectFolderOpenFailureTold(const QString& folder, const QWidget* parent)
{
    ShownMessageBoxes boxes;
    QMessageBox* box = boxes.next();
    ASSERT_NE(box, nullptr) << "the failure was not told";
    const auto shown = readMessageBox(*box);
    EXPECT_EQ(shown.text, QStringLiteral("“%1” could not be opened.").arg(folder));
    EXPECT_TRUE(shown.informativeText.startsWith(
        QStringLiteral("The desktop could not open the folder: set a file manager as the default for folders")))
        << shown.informativeText.toStdString();
    EXPECT_EQ(shown.icon, QMessageBox::Warning);
    EXPECT_EQ(box->parentWidget(), parent);
    EXPECT_TRUE(boxes.answer(*box, QStringLiteral("OK")));
}

} // namespace vardun::testing
