#include "foundation/widgets/FilePanel.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>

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

// The panel begun over `window` with `options`, shown and active (null, the
// test failed, when it is not); its answer goes to `answer`.
QFileDialog* beginActivePanel(QWidget& window, const FilePanelOptions& options,
                              std::optional<std::optional<QString>>& answer)
{
    beginFilePanel(&window, options, [&answer](std::optional<QString> path) { answer = path; });
    QFileDialog* panel = openPanel(window);
    if (!panel) {
        ADD_FAILURE() << "no panel over the window";
        return nullptr;
    }
    panel->activateWindow();
    if (!QTest::qWaitForWindowActive(panel)) {
        ADD_FAILURE() << "the panel did not become active";
        return nullptr;
    }
    return panel;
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

// Keys typed into the panel's window, as the keyboard sends them: while the
// completion list is up, it gets them first.
void typeInto(QWindow* window, const std::string& text)
{
    for (const char c : text)
        QTest::keyClick(window, c);
}

// Qt's own panel with a password field below (the PKCS#12 import's): the
// user types a file name, which brings up the completion list, then moves
// to the password by Tab or by a click and types it there.
TEST(FilePanel, WhatIsTypedAfterMovingFromTheFileNameToTheAccessoryGoesIntoTheAccessory)
{
    testing::TemporaryDirectory folder;
    for (const char* name : {"g2-import.p12", "other.p12"})
        std::ofstream(folder.path() / name) << "archive";
    enum class Move { tab, click };
    for (const Move move : {Move::tab, Move::click}) {
        SCOPED_TRACE(move == Move::tab ? "Tab" : "click");
        QWidget window;
        window.show();
        auto* accessory = new QWidget;
        auto* password = new QLineEdit;
        password->setEchoMode(QLineEdit::Password);
        (new QFormLayout(accessory))->addRow(QStringLiteral("Password:"), password);
        FilePanelOptions options;
        options.nameFilter = QStringLiteral("PKCS#12 Archive (*.p12 *.pfx)");
        options.folder = QString::fromStdString(folder.path().string());
        options.accessory = accessory;
        std::optional<std::optional<QString>> answer;
        QFileDialog* panel = beginActivePanel(window, options, answer);
        ASSERT_NE(panel, nullptr);
        auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        ASSERT_TRUE(name->hasFocus());

        typeInto(panel->windowHandle(), "g2-import.p12");
        QAbstractItemView* list = name->completer()->popup();
        ASSERT_TRUE(testing::spinUntil([&] { return list->isVisible(); })) << "no completion list came up";
        if (move == Move::tab) {
            QTest::keyClick(panel->windowHandle(), Qt::Key_Tab);
        } else {
            // As under X11: the press that closes the list reaches nobody.
            list->setAttribute(Qt::WA_NoMouseReplay);
            QTest::mouseClick(panel->windowHandle(), Qt::LeftButton, {},
                              password->mapTo(panel, password->rect().center()));
            QApplication::processEvents();
        }
        EXPECT_FALSE(list->isVisible());
        typeInto(panel->windowHandle(), "imppass");
        EXPECT_EQ(password->text(), QStringLiteral("imppass"));
        // Else Return would open the panel's "File not found" box.
        ASSERT_EQ(name->text(), QStringLiteral("g2-import.p12"));

        QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
        ASSERT_TRUE(testing::spinUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, QString::fromStdString((folder.path() / "g2-import.p12").string()));
    }
}

// A panel that saves a folder (the CA's export) proposing the name of one
// that exists, as a second export under the proposed name does: Save stays
// Save, Return asks before replacing and its default answer (a second
// Return) goes back to the panel, which neither went into the folder nor
// answered. Replacing answers the folder's own path.
TEST(FilePanel, AFolderSavedUnderAnExistingFoldersNameAsksToReplaceItAndNeverGoesIn)
{
    testing::TemporaryDirectory folder;
    const std::filesystem::path existing = folder.path() / "Vardun CA";
    std::filesystem::create_directories(existing);
    std::ofstream(existing / "ca_cert.der") << "first export";
    QWidget window;
    window.show();
    FilePanelOptions options = FilePanelOptions::saving(QStringLiteral("Vardun CA"));
    options.folder = QString::fromStdString(folder.path().string());
    options.savesFolder = true;
    std::optional<std::optional<QString>> answer;
    QFileDialog* panel = beginActivePanel(window, options, answer);
    ASSERT_NE(panel, nullptr);
    auto* buttons = panel->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QPushButton* save = buttons->button(QDialogButtonBox::Save);
    ASSERT_NE(save, nullptr);
    // Once the panel lists the folder it knows the name is one.
    auto* list = panel->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return list->model()->rowCount(list->rootIndex()) == 1; }));
    QApplication::processEvents();
    EXPECT_EQ(save->text().remove(u'&'), QStringLiteral("Save"));

    const auto question = [&]() -> QMessageBox* {
        for (QMessageBox* box : panel->findChildren<QMessageBox*>())
            if (box->isVisible())
                return box;
        return nullptr;
    };
    QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return question() != nullptr; })) << "Return went into the folder";
    EXPECT_TRUE(question()->text().contains(QStringLiteral("Vardun CA"))) << question()->text().toStdString();
    QTest::keyClick(question()->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return question() == nullptr; }));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(QDir(panel->directory()).absolutePath(), QString::fromStdString(folder.path().string()));

    QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return question() != nullptr; }));
    QTest::keyClick(question()->windowHandle(), Qt::Key_Y);
    ASSERT_TRUE(testing::spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QString::fromStdString(existing.string()));
}

// A panel that adds to an existing folder of the name: the question says
// so; Escape goes back to the panel, which stays in its folder, and Add
// (Return) answers the folder's own path.
TEST(FilePanel, AFolderAddedToAnExistingOneAsksToAddAndNeverGoesIn)
{
    testing::TemporaryDirectory folder;
    const std::filesystem::path existing = folder.path() / "Responses";
    std::filesystem::create_directories(existing);
    QWidget window;
    window.show();
    FilePanelOptions options = FilePanelOptions::saving(QStringLiteral("Responses"));
    options.folder = QString::fromStdString(folder.path().string());
    options.savesFolder = true;
    options.addsToFolderQuestion = QStringLiteral("%1 already exists.\nAdd to it?");
    std::optional<std::optional<QString>> answer;
    beginFilePanel(&window, options, [&](std::optional<QString> path) { answer = path; });
    QFileDialog* panel = openPanel(window);
    ASSERT_NE(panel, nullptr);
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    auto* list = panel->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return list->model()->rowCount(list->rootIndex()) == 1; }));
    QApplication::processEvents();
    const auto question = [&]() -> QMessageBox* {
        for (QMessageBox* box : panel->findChildren<QMessageBox*>())
            if (box->isVisible())
                return box;
        return nullptr;
    };
    QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return question() != nullptr; })) << "Return went into the folder";
    EXPECT_EQ(question()->text(), QStringLiteral("Responses already exists.\nAdd to it?"));
    QTest::keyClick(question()->windowHandle(), Qt::Key_Escape);
    ASSERT_TRUE(testing::spinUntil([&] { return question() == nullptr; }));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(answer.has_value());
    EXPECT_EQ(QDir(panel->directory()).absolutePath(), QString::fromStdString(folder.path().string()));

    QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return question() != nullptr; }));
    QTest::keyClick(question()->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QString::fromStdString(existing.string()));
}

} // namespace
} // namespace vardun
