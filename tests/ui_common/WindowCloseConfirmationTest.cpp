#include "ui_common/WindowCloseConfirmation.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

namespace vardun {
namespace {

// A window that asks before closing while it has unsaved changes.
class Window : public QWidget {
public:
    bool dirty = true;
    int asked = 0;
    int configured = 0;
    QStringList events;
    bool suppressed = false;
    WindowCloseConfirmation confirmation;

    QMessageBox* sheet() const { return findChild<QMessageBox*>(); }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        const bool close = confirmation.windowShouldClose(
            *this,
            [this] {
                ++asked;
                return dirty;
            },
            [this](QMessageBox& alert) {
                ++configured;
                alert.setText(QStringLiteral("Close the window?"));
                alert.addButton(QStringLiteral("Close"), QMessageBox::DestructiveRole);
                alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
                alert.setCheckBox(new QCheckBox(QStringLiteral("Don’t ask again")));
            },
            [this] {
                events << QStringLiteral("confirmed");
                suppressed = sheet()->checkBox()->isChecked();
                EXPECT_TRUE(isVisible()); // before the window closes
            });
        events << (close ? QStringLiteral("closes") : QStringLiteral("stays"));
        event->setAccepted(close);
    }
};

void answer(QMessageBox& sheet, const QString& title)
{
    for (QAbstractButton* button : sheet.buttons()) {
        if (button->text() == title) {
            button->click();
            return;
        }
    }
    FAIL() << "no button " << title.toStdString();
}

TEST(WindowCloseConfirmationTest, NothingToLoseClosesAtOnce)
{
    Window window;
    window.dirty = false;
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(window.configured, 0);
    EXPECT_EQ(window.sheet(), nullptr);
}

TEST(WindowCloseConfirmationTest, ConfirmingClosesAfterOnConfirm)
{
    Window window;
    window.show();
    EXPECT_FALSE(window.close());
    QMessageBox* sheet = window.sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->icon(), QMessageBox::Warning);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->isVisible());

    EXPECT_FALSE(window.close()); // a second request while the sheet is up asks nothing
    EXPECT_EQ(window.asked, 1);

    sheet->checkBox()->setChecked(true);
    answer(*sheet, QStringLiteral("Close"));
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(window.suppressed);
    // The close that the confirmation makes goes through without a question.
    EXPECT_EQ(window.events, (QStringList {"stays", "stays", "confirmed", "closes"}));
    EXPECT_EQ(window.asked, 1);

    window.show(); // and the next close asks again
    EXPECT_FALSE(window.close());
    EXPECT_EQ(window.asked, 2);
}

TEST(WindowCloseConfirmationTest, CancellingKeepsTheWindowAndAsksAgain)
{
    Window window;
    window.show();
    window.close();
    window.sheet()->checkBox()->setChecked(true);
    answer(*window.sheet(), QStringLiteral("Cancel"));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.events.contains(QStringLiteral("confirmed")));
    testing::spinUntil([&] { return window.sheet() == nullptr; }); // the answered sheet goes

    EXPECT_FALSE(window.close());
    EXPECT_EQ(window.asked, 2);
    ASSERT_TRUE(window.sheet());
    window.sheet()->reject(); // closed without a button: not a confirmation
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.close());
    EXPECT_EQ(window.asked, 3);
}

TEST(WindowCloseConfirmationTest, ResponsesFollowTheOrderButtonsWereAdded)
{
    QMessageBox alert;
    // Roles would put Cancel before Discard in QMessageBox::buttons().
    QAbstractButton* discard = alert.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    QAbstractButton* cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    QAbstractButton* save = alert.addButton(QStringLiteral("Save"), QMessageBox::AcceptRole);
    EXPECT_EQ(alertResponse(alert, discard), 1000);
    EXPECT_EQ(alertResponse(alert, cancel), 1001);
    EXPECT_EQ(alertResponse(alert, save), 1002);
    EXPECT_EQ(alertResponse(alert, nullptr), kAlertCancelResponse);
}

TEST(WindowCloseConfirmationTest, GoneObjectOrWindowIsNotCalledBack)
{
    std::function<void(int)> pending;
    auto capture = [&](QMessageBox* alert, QWidget&, std::function<void(int)> completion) {
        delete alert;
        pending = std::move(completion);
    };
    int confirmed = 0;
    auto ask = [&](WindowCloseConfirmation& confirmation, QWidget& window) {
        return confirmation.windowShouldClose(
            window, [] { return true; }, [](QMessageBox&) {}, [&] { ++confirmed; });
    };

    QWidget window;
    auto confirmation = std::make_unique<WindowCloseConfirmation>(capture);
    EXPECT_FALSE(ask(*confirmation, window));
    confirmation.reset();
    pending(kAlertFirstButtonReturn);
    EXPECT_EQ(confirmed, 0);

    auto gone = std::make_unique<QWidget>();
    WindowCloseConfirmation other(capture);
    EXPECT_FALSE(ask(other, *gone));
    gone.reset();
    pending(kAlertFirstButtonReturn);
    EXPECT_EQ(confirmed, 0);
    // The sheet has ended, so the next request asks again.
    EXPECT_FALSE(ask(other, window));
    pending(kAlertFirstButtonReturn);
    EXPECT_EQ(confirmed, 1);
}

} // namespace
} // namespace vardun
