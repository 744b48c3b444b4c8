// The rules window's message boxes: a question waited for holds every
// window of the application; a sheet nobody waits for holds only its own.

#include "rules_window/RulesPrompter.h"

#include "foundation/widgets/ApplyAppearance.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace vardun {
namespace {

Alert question()
{
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = QStringLiteral("Go on?");
    alert.buttons = {QStringLiteral("Go On"), QStringLiteral("Stop")};
    return alert;
}

// Presses the button of that title on the window's open box, if there is one.
std::optional<Qt::WindowModality> answer(QWidget& window, const QString& title)
{
    QMessageBox* box = nullptr;
    for (auto* candidate : window.findChildren<QMessageBox*>()) {
        if (candidate->isVisible())
            box = candidate; // an answered one may wait for its deletion
    }
    if (!box)
        return std::nullopt;
    const Qt::WindowModality modality = box->windowModality();
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == title)
            button->click();
    }
    return modality;
}

TEST(RulesPrompterTest, AWaitedQuestionHoldsTheApplicationAndASheetItsWindow)
{
    QWidget window;
    window.show();
    std::optional<Qt::WindowModality> waited;
    QTimer::singleShot(0, &window, [&] { waited = answer(window, QStringLiteral("Stop")); });
    EXPECT_EQ(RulesPrompter::shared().runSheet(question(), &window), Alert::firstButtonReturn + 1);
    EXPECT_EQ(waited, Qt::ApplicationModal);

    std::optional<int> response;
    RulesPrompter::shared().beginSheet(question(), window, [&](int r) { response = r; });
    EXPECT_EQ(answer(window, QStringLiteral("Go On")), Qt::WindowModal);
    EXPECT_EQ(response, Alert::firstButtonReturn);
}

// Escape, pressed where the keyboard is once the question shows, is its
// last button (Cancel), whatever had the focus before: a text field, the
// window itself.
TEST(RulesPrompterTest, EscapeAnswersAWaitedQuestionWithItsLastButton)
{
    QWidget window;
    auto* field = new QLineEdit(&window);
    window.show();
    QApplication::setActiveWindow(&window);
    Alert alert = question();
    alert.messageText = QStringLiteral("Do you want to save your changes before closing?");
    alert.buttons = {QStringLiteral("Save"), QStringLiteral("Don’t Save"), QStringLiteral("Cancel")};
    for (QWidget* focus : {static_cast<QWidget*>(field), &window}) {
        focus->setFocus(Qt::OtherFocusReason);
        QString keyboardIn;
        QTimer::singleShot(0, &window, [&] {
            // As a person looks before pressing: the box is up, maybe active.
            (void)QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeWindow()) != nullptr; },
                                  1000);
            QWidget* keys = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
            keyboardIn = keys ? QString::fromLatin1(keys->window()->metaObject()->className()) : QStringLiteral("none");
            if (keys)
                QTest::keyClick(keys, Qt::Key_Escape);
        });
        // Still asking: ended otherwise, not as Escape would.
        QTimer::singleShot(3000, &window, [&] { answer(window, QStringLiteral("Save")); });
        EXPECT_EQ(RulesPrompter::shared().runSheet(alert, &window), Alert::firstButtonReturn + 2)
            << "the keyboard was in " << keyboardIn.toStdString();
        EXPECT_EQ(keyboardIn, QStringLiteral("QMessageBox"));
    }
}

TEST(RulesPrompterTest, OnlyTheButtonThatDestroysIsMarked)
{
    QWidget window;
    window.show();
    Alert alert = question();
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alert.destructiveButton = 0;
    RulesPrompter::shared().beginSheet(alert, window, [](int) {});
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    QStringList marked;
    for (QAbstractButton* button : box->buttons()) {
        if (button->property("destructive").toBool())
            marked.append(button->text());
    }
    EXPECT_EQ(marked, QStringList {"Delete"});
    EXPECT_NE(box->buttons().front()->palette().color(QPalette::ButtonText),
              box->buttons().back()->palette().color(QPalette::ButtonText));
    box->buttons().back()->click();
}

// Every alert is drawn with its window's palette: the critical one about
// damaged rules metadata as the warning about a file changed on disk, also
// when the window's palette is not the application's.
TEST(RulesPrompterTest, AlertsTakeTheirWindowsPalette)
{
    QWidget window;
    window.setPalette(darkPalette());
    ASSERT_NE(QApplication::palette().color(QPalette::Window), darkPalette().color(QPalette::Window));
    window.show();
    const auto boxPalette = [&] {
        QPalette palette;
        for (auto* box : window.findChildren<QMessageBox*>()) {
            if (box->isVisible())
                palette = box->palette();
        }
        return palette;
    };
    Alert metadata;
    metadata.style = AlertStyle::critical;
    metadata.messageText = QStringLiteral("Failed to Load Rules Metadata");
    metadata.buttons = {QStringLiteral("Show in Folder"), QStringLiteral("Reset to Defaults"),
                        QStringLiteral("Cancel")};
    RulesPrompter::shared().beginSheet(metadata, window, [](int) {});
    const QPalette critical = boxPalette();
    answer(window, QStringLiteral("Cancel"));

    Alert conflict = question();
    conflict.messageText = QStringLiteral("File Changed on Disk");
    QPalette warning;
    QTimer::singleShot(0, &window, [&] {
        warning = boxPalette();
        answer(window, QStringLiteral("Stop"));
    });
    RulesPrompter::shared().runSheet(conflict, &window);

    for (const auto& [name, palette] : {std::pair("critical", critical), std::pair("warning", warning)}) {
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText, QPalette::Button}) {
            EXPECT_EQ(palette.color(role), darkPalette().color(role)) << name << " role " << role;
        }
    }
}

} // namespace
} // namespace vardun
