#include "foundation/widgets/FilePanel.h"

#include <QApplication>
#include <QFileDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace vardun {
namespace {

QFileDialog* openPanel(QWidget& window)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->parentWidget() == &window)
            return dialog;
    }
    return nullptr;
}

TEST(FilePanel, AnswersOnceWhetherCancelledChosenOrLeftBehindByItsWindow)
{
    std::vector<std::optional<QString>> answers;
    auto record = [&](std::optional<QString> path) { answers.push_back(path); };

    {
        QWidget window;
        window.show();
        beginFilePanel(&window, {}, record);
        QFileDialog* panel = openPanel(window);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        panel->reject();
        QApplication::processEvents();
    }
    {
        auto window = std::make_unique<QWidget>();
        window->show();
        beginFilePanel(window.get(),
                       {FilePanelOptions::Mode::save, {}, QStringLiteral("vardun"), {}, QStringLiteral("Session 1")},
                       record);
        ASSERT_NE(openPanel(*window), nullptr);
        window.reset(); // The window closes with the panel up.
        QApplication::processEvents();
    }
    EXPECT_EQ(answers, (std::vector<std::optional<QString>> {std::nullopt, std::nullopt}));
}

} // namespace
} // namespace vardun
