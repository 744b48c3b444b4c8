// The rules window's message boxes: a question waited for holds every
// window of the application; a sheet nobody waits for holds only its own.

#include "rules_window/RulesPrompter.h"

#include <QAbstractButton>
#include <QMessageBox>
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

} // namespace
} // namespace vardun
