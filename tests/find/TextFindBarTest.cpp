#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/SystemBeep.h"
#include "find/TextFindableInspector.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>

namespace vardun {
namespace {

// Records what the bar asks of its client.
class RecordingClient final : public QObject, public TextFinderClient {
public:
    QStringList calls;
    TextSearchResult answer {3, 1};
    int limit = std::numeric_limits<int>::max();
    QPointer<QWidget> bar;
    bool focusInsideBarWhenHidden = false;
    // Run inside the next search, as the user's typing runs while a search
    // waits for the page.
    std::function<void()> duringSearch;
    std::map<QString, TextSearchResult> answers; // by text; else `answer`

    bool isSearchEnabled() const override { return true; }
    int limitResultCount() const override { return limit; }
    TextSearchResult search(const QString& text, const TextSearchOptions& options) override
    {
        calls.append(QStringLiteral("search %1 %2%3%4")
                         .arg(text)
                         .arg(int(options.caseSensitive))
                         .arg(int(options.matchWord))
                         .arg(int(options.useRegularExpression)));
        if (auto during = std::exchange(duringSearch, nullptr))
            during();
        const auto found = answers.find(text);
        return found != answers.end() ? found->second : answer;
    }
    void cancelSearch() override { calls.append(QStringLiteral("cancel")); }
    void revealCurrentMatch() override { calls.append(QStringLiteral("reveal")); }
    int findNextMatch() override
    {
        calls.append(QStringLiteral("next"));
        return 2;
    }
    int findPreviousMatch() override
    {
        calls.append(QStringLiteral("previous"));
        return -1;
    }
    void setSearchText() override { calls.append(QStringLiteral("setSearchText")); }
    void findBarWillBeHidden() override
    {
        QWidget* focus = QApplication::focusWidget();
        focusInsideBarWhenHidden = focus && bar && bar->isAncestorOf(focus);
        calls.append(QStringLiteral("willBeHidden"));
    }
};

class TextFindBarTest : public testing::SettingsTest {
protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        setSystemBeepForTesting([this] { ++beeps; });
        inspector = new TextFindableInspector(&window);
        textField = new QLineEdit(inspector);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(inspector);
        window.resize(600, 300);
        controller = inspector->findBarController();
        controller->setFinderClient(&client);
        client.bar = controller->view();
        window.show();
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override
    {
        setSystemBeepForTesting(nullptr);
        SettingsTest::TearDown();
    }

    bool settle()
    {
        return testing::spinUntil([this] { return !controller->isViewTransitioning(); });
    }
    QString hint() { return controller->searchField()->hintLabel()->text(); }
    void type(const QString& text)
    {
        controller->searchField()->setText(text);
        emit controller->searchField()->textEdited(text);
    }
    void setOption(int segment, bool on)
    {
        controller->searchField()->optionsControl()->setSelected(segment, on);
        emit controller->searchField()->optionsControl()->buttonGroup()->idClicked(segment);
    }
    void sendFind(int tag)
    {
        QAction item;
        item.setProperty(kMenuItemActionProperty, QString::fromLatin1(kPerformFindPanelAction));
        item.setProperty(kMenuItemTagProperty, tag);
        EXPECT_TRUE(inspector->validateMenuItem(&item));
        inspector->performFindPanelAction(&item);
    }

    QWidget window;
    TextFindableInspector* inspector = nullptr;
    QLineEdit* textField = nullptr;
    TextFindBarController* controller = nullptr;
    RecordingClient client;
    int beeps = 0;
};

// A search waits for the page in a loop of its own, where the user goes on
// typing: the answer to the newer text stands, not the older one's.
TEST_F(TextFindBarTest, AnOlderAnswerNeverOverwritesANewerSearch)
{
    sendFind(TextFindableInspector::showFindPanelTag);
    ASSERT_TRUE(settle());
    client.answers = {{QStringLiteral("a"), {9, 0}}, {QStringLiteral("ab"), {2, 1}}};
    client.duringSearch = [this] { type(QStringLiteral("ab")); };
    type(QStringLiteral("a"));
    EXPECT_EQ(client.calls, (QStringList {QStringLiteral("search a 000"), QStringLiteral("search ab 000")}));
    EXPECT_EQ(hint(), QStringLiteral("2 of 2"));
}

TEST_F(TextFindBarTest, TheSameSearchIsNotSentTwice)
{
    sendFind(TextFindableInspector::showFindPanelTag);
    ASSERT_TRUE(settle());
    EXPECT_FALSE(controller->view()->isHidden());
    EXPECT_EQ(controller->bottomAnchorConstant(), 0.0);
    type(QStringLiteral("a"));
    EXPECT_EQ(client.calls, QStringList {QStringLiteral("search a 000")});
    EXPECT_EQ(hint(), QStringLiteral("2 of 3"));
    emit controller->searchField()->returnPressed();
    sendFind(TextFindableInspector::showFindPanelTag);
    ASSERT_TRUE(settle());
    EXPECT_EQ(client.calls.size(), 1) << "Return and a second show only refresh the status";
    setOption(0, true);
    EXPECT_EQ(client.calls.last(), QStringLiteral("search a 100")) << "an option change searches again";
    type(QStringLiteral("ab"));
    type(QStringLiteral("a"));
    EXPECT_EQ(client.calls.size(), 4);
}

TEST_F(TextFindBarTest, InvalidRegularExpressionsShowInRedAndCancel)
{
    sendFind(TextFindableInspector::showFindPanelTag);
    ASSERT_TRUE(settle());
    setOption(2, true);
    type(QStringLiteral("a("));
    EXPECT_EQ(hint(), QStringLiteral("Invalid regular expression"));
    EXPECT_EQ(controller->searchField()->hintLabel()->palette().color(QPalette::WindowText),
              TextFindBarController::errorLabelColor());
    EXPECT_EQ(client.calls.last(), QStringLiteral("cancel"));
    EXPECT_EQ(controller->matchingStat.count(), 0);
    EXPECT_FALSE(controller->navControlView()->isEnabled());
    setOption(2, false);
    EXPECT_EQ(client.calls.last(), QStringLiteral("search a( 000")) << "valid again: searched";
    EXPECT_EQ(hint(), QStringLiteral("2 of 3"));
    EXPECT_TRUE(controller->navControlView()->isEnabled());
}

TEST_F(TextFindBarTest, StatusTexts)
{
    struct Case {
        int count;
        int position;
        int limit;
        const char* text;
    };
    for (const Case& c : {Case {0, 0, 100, "0 matches"}, Case {3, 1, 100, "2 of 3"}, Case {3, -1, 100, "? of 3"},
                          Case {3, 3, 100, "? of 3"}, Case {19999, 0, 19999, "1 of 19999+"}}) {
        client.limit = c.limit;
        controller->matchingStat.setCount(c.count);
        controller->matchingStat.position = c.position;
        controller->updateStatusText();
        EXPECT_EQ(hint(), QString::fromLatin1(c.text));
    }
}

TEST_F(TextFindBarTest, NextAndPreviousGoThroughTheClientOrBeep)
{
    sendFind(TextFindableInspector::nextMatchTag);
    EXPECT_EQ(beeps, 1) << "no matches yet";
    sendFind(TextFindableInspector::showFindPanelTag);
    ASSERT_TRUE(settle());
    type(QStringLiteral("a"));
    sendFind(TextFindableInspector::nextMatchTag);
    EXPECT_EQ(hint(), QStringLiteral("3 of 3"));
    sendFind(TextFindableInspector::previousMatchTag);
    EXPECT_EQ(hint(), QStringLiteral("? of 3"));
    EXPECT_EQ(beeps, 1);
}

TEST_F(TextFindBarTest, EscapeHidesTheBarAfterTakingTheFocusOut)
{
    sendFind(TextFindableInspector::showFindPanelTag);
    ASSERT_TRUE(settle());
    type(QStringLiteral("a"));
    controller->searchField()->setFocus();
    ASSERT_TRUE(controller->searchField()->hasFocus());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(controller->searchField(), &escape);
    EXPECT_TRUE(controller->isViewTransitioning());
    sendFind(TextFindableInspector::showFindPanelTag);
    EXPECT_TRUE(controller->isViewTransitioning()) << "a show during the slide-out is ignored";
    ASSERT_TRUE(settle());
    EXPECT_TRUE(controller->view()->isHidden());
    EXPECT_EQ(controller->bottomAnchorConstant(), 40.0);
    EXPECT_FALSE(client.focusInsideBarWhenHidden);
    EXPECT_EQ(client.calls.mid(1), (QStringList {QStringLiteral("cancel"), QStringLiteral("willBeHidden")}));
    EXPECT_EQ(hint(), QString());
    EXPECT_FALSE(controller->lastValidSearchArgs);
}

TEST_F(TextFindBarTest, ClearingTheFieldCancelsTheSearch)
{
    sendFind(TextFindableInspector::showFindPanelTag);
    ASSERT_TRUE(settle());
    type(QStringLiteral("a"));
    type(QString());
    EXPECT_EQ(client.calls.last(), QStringLiteral("cancel"));
    EXPECT_FALSE(controller->isBeingSearched);
    EXPECT_EQ(controller->matchingStat.count(), 0);
    EXPECT_TRUE(controller->searchField()->hintLabel()->isHidden());
}

TEST_F(TextFindBarTest, UseSelectionForFind)
{
    textField->setText(QStringLiteral("hello world"));
    textField->setSelection(6, 5);
    textField->setFocus();
    sendFind(TextFindableInspector::setFindStringTag);
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->searchField()->text(), QStringLiteral("world"));
    EXPECT_FALSE(controller->view()->isHidden());
    EXPECT_TRUE(textField->hasFocus()) << "the focus stays where it was";
    EXPECT_EQ(client.calls, QStringList {QStringLiteral("search world 000")});

    textField->deselect();
    sendFind(TextFindableInspector::setFindStringTag);
    EXPECT_EQ(client.calls.last(), QStringLiteral("setSearchText")) << "without a selection the client decides";
}

TEST_F(TextFindBarTest, CancelHidesElseBeepsOnlyWithoutASender)
{
    inspector->cancel(nullptr);
    EXPECT_EQ(beeps, 1);
    inspector->cancel(inspector);
    EXPECT_EQ(beeps, 1);
    sendFind(TextFindableInspector::showFindPanelTag);
    ASSERT_TRUE(settle());
    inspector->cancel(nullptr);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(controller->view()->isHidden());
    EXPECT_EQ(beeps, 1);
}

TEST_F(TextFindBarTest, FindCommandsOnlyFromMenuItems)
{
    inspector->performFindPanelAction(textField);
    EXPECT_TRUE(controller->view()->isHidden());
    QAction other;
    other.setProperty(kMenuItemActionProperty, QString::fromLatin1(kPerformFindPanelAction));
    other.setProperty(kMenuItemTagProperty, 4);
    EXPECT_FALSE(inspector->validateMenuItem(&other));

    // The main menu names its commands by selector.
    QAction find;
    find.setProperty(kMenuItemSelectorProperty, QStringLiteral("performFindPanelAction:"));
    find.setProperty(kMenuItemTagProperty, 4);
    EXPECT_FALSE(inspector->validateMenuItem(&find));
    find.setProperty(kMenuItemTagProperty, TextFindableInspector::showFindPanelTag);
    EXPECT_TRUE(inspector->validateMenuItem(&find));
    EXPECT_TRUE(TextFindableInspector::sendsCommand(find, "performFindPanelAction:"));
    EXPECT_FALSE(TextFindableInspector::sendsCommand(find, "performFind:"));
}

using FindBarSearchFieldTest = testing::SettingsTest;

TEST_F(FindBarSearchFieldTest, RecentsTemplateAndList)
{
    inspector::FindBarSearchField field;
    field.setRecentsAutosaveName(std::nullopt);
    EXPECT_EQ(field.searchMenuTemplate(), nullptr);
    field.setRecentsAutosaveName(QStringLiteral("Request.Headers.Recents.Find"));
    QMenu* menuTemplate = field.searchMenuTemplate();
    ASSERT_TRUE(menuTemplate);
    QStringList items;
    for (const QAction* item : menuTemplate->actions())
        items.append(item->isSeparator() ? QStringLiteral("-")
                                         : item->text() + QLatin1Char(' ')
                                               + QString::number(item->property(kMenuItemTagProperty).toInt()));
    EXPECT_EQ(items,
              (QStringList {QStringLiteral("Recent Searches 1000"), QStringLiteral("Item 1001"), QStringLiteral("-"),
                            QStringLiteral("Clear Recents 1002"), QStringLiteral("No Recents 1003")}));
    field.setRecentsAutosaveName(QStringLiteral("Other"));
    EXPECT_EQ(field.searchMenuTemplate(), menuTemplate) << "a template once set stays";

    field.setRecentsAutosaveName(QStringLiteral("Request.Headers.Recents.Find"));
    inspector::FindBarSearchField other;
    other.setRecentsAutosaveName(QStringLiteral("Request.Headers.Recents.Find"));
    field.addRecentSearch(QStringLiteral("a"));
    field.addRecentSearch(QStringLiteral("b"));
    field.addRecentSearch(QStringLiteral("a"));
    EXPECT_EQ(other.recentSearches(), (QStringList {QStringLiteral("a"), QStringLiteral("b")}))
        << "shared by name, most recent first, once each";
    std::unique_ptr<QMenu> menu(other.makeSearchMenu());
    QStringList shown;
    for (const QAction* item : menu->actions())
        shown.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    EXPECT_EQ(shown, (QStringList {QStringLiteral("Recent Searches"), QStringLiteral("a"), QStringLiteral("b"),
                                   QStringLiteral("-"), QStringLiteral("Clear Recents")}));
    field.addRecentSearch(QString(RecentSearches::longestRemembered + 1, QLatin1Char('x')));
    field.addRecentSearch(QString(RecentSearches::longestRemembered, QLatin1Char('y')));
    EXPECT_EQ(other.recentSearches().size(), 3) << "a text over the longest is not remembered";
    EXPECT_EQ(other.recentSearches().front().size(), RecentSearches::longestRemembered);
}

} // namespace
} // namespace vardun

namespace vardun {
namespace {

using FindBarSearchFieldMenuTest = testing::SettingsTest;

TEST_F(FindBarSearchFieldMenuTest, MenuStaysAboveTheFieldByMoreWithRecents)
{
    QWidget window;
    auto* field = new inspector::FindBarSearchField(&window);
    field->setGeometry(10, 100, 300, 24);
    window.resize(400, 200);
    window.show();
    field->setRecentsAutosaveName(QStringLiteral("Confinement.Recents.Find"));
    const QRect screen(0, 0, 1440, 900);
    const int bottom = field->mapToGlobal(QPoint(0, 24)).y();
    EXPECT_EQ(field->menuConfinementRect(screen), QRect(0, 0, 1440, bottom - 14));
    field->addRecentSearch(QStringLiteral("a"));
    EXPECT_EQ(field->menuConfinementRect(screen), QRect(0, 0, 1440, bottom - 30));
    inspector::FindBarSearchField loose;
    EXPECT_EQ(loose.menuConfinementRect(screen), QRect()) << "not in a window";
}

} // namespace
} // namespace vardun
