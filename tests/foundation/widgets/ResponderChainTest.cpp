#include "foundation/widgets/ResponderChain.h"

#include "foundation/widgets/MenuItems.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QWidget>
#include <gtest/gtest.h>

namespace vardun {
namespace {

// Finds and validates: what a search field's container does.
class FindResponder : public QWidget, public MenuItemValidation {
    Q_OBJECT

public:
    using QWidget::QWidget;
    bool validateMenuItem(QAction*) override { return true; }
    QObject* lastSender = nullptr;

public slots:
    void performFindPanelAction(QObject* sender) { lastSender = sender; }
};

// Validates menu items but cannot find.
class Validator : public QWidget, public MenuItemValidation {
public:
    using QWidget::QWidget;
    bool validateMenuItem(QAction*) override { return false; }
};

class Finder : public QObject {
    Q_OBJECT

public:
    int calls = 0;

public slots:
    void performFindPanelAction(QObject*) { ++calls; }
};

class Copier : public QObject {
    Q_OBJECT

public slots:
    void copy(QObject*) {}

signals:
    void paste(QObject*);
};

class SubFinder : public Finder {
    Q_OBJECT

public slots:
    void selectAll(QObject*) {}
};

// window > findContainer (validates, finds) > validator (validates) > leaf
struct Chain {
    QWidget window;
    FindResponder* findContainer = new FindResponder(&window);
    Validator* validator = new Validator(findContainer);
    QWidget* leaf = new QWidget(validator);
};

TEST(ResponderChainTest, TheChainRunsThroughParentsToTheWindowThenTheRegisteredResponders)
{
    Chain chain;
    Finder appFinder;
    Copier appCopier;
    ResponderChain::registerResponder(&appCopier);
    ResponderChain::registerResponder(&appFinder);

    EXPECT_EQ(ResponderChain::nextResponder(chain.leaf), chain.validator);
    EXPECT_EQ(ResponderChain::nextResponder(chain.findContainer), &chain.window);
    EXPECT_EQ(ResponderChain::nextResponder(&chain.window), &appCopier);
    EXPECT_EQ(ResponderChain::nextResponder(&appCopier), &appFinder);
    EXPECT_EQ(ResponderChain::nextResponder(&appFinder), nullptr);

    {
        Finder gone;
        ResponderChain::registerResponder(&gone);
    }
    EXPECT_EQ(ResponderChain::nextResponder(&appFinder), nullptr) << "a destroyed responder leaves the chain";
    ResponderChain::unregisterResponder(&appCopier);
    EXPECT_EQ(ResponderChain::nextResponder(&chain.window), &appFinder);
    ResponderChain::unregisterResponder(&appFinder);
    EXPECT_EQ(ResponderChain::nextResponder(&chain.window), nullptr);
}

TEST(ResponderChainTest, AnExplicitNextResponderTakesThePlaceOfWhatWouldFollow)
{
    Chain chain;
    Copier controller; // a window's controller
    Finder appFinder;
    ResponderChain::registerResponder(&appFinder);
    ResponderChain::setNextResponder(&chain.window, &controller);
    {
        Finder content; // a responder of the window's content, behind the controller
        ResponderChain::setNextResponder(&controller, &content);
        EXPECT_EQ(ResponderChain::nextResponder(&chain.window), &controller);
        EXPECT_EQ(ResponderChain::nextResponder(&controller), &content);
        EXPECT_EQ(ResponderChain::nextResponder(&content), &appFinder)
            << "the end of the links leads on to the application's responders";
        EXPECT_EQ(nextResponderResponds(chain.leaf, "copy(QObject*)"), &controller);
        EXPECT_EQ(nextResponderResponds(&controller, kPerformFindPanelAction), &content);
    }
    EXPECT_EQ(ResponderChain::nextResponder(&controller), &appFinder) << "a destroyed link leaves the chain";

    Finder content;
    ResponderChain::setNextResponder(&controller, &content);
    ResponderChain::setNextResponder(&controller, nullptr);
    EXPECT_EQ(ResponderChain::explicitNextResponder(&controller), nullptr);
    EXPECT_EQ(nextResponderResponds(&controller, kPerformFindPanelAction), &appFinder);

    // A link on a widget inside a window wins over its parent.
    ResponderChain::setNextResponder(chain.validator, &controller);
    EXPECT_EQ(ResponderChain::nextResponder(chain.validator), &controller);
    ResponderChain::unregisterResponder(&appFinder);
}

TEST(ResponderChainTest, ASearchEndsWhereLinksLeadBackToAResponderItPassed)
{
    // window > findContainer > validator > leaf, then window -> controller
    // -> content -> back to the window.
    Chain chain;
    Copier controller;
    Finder content;
    ResponderChain::setNextResponder(&chain.window, &controller);
    ResponderChain::setNextResponder(&controller, &content);
    ResponderChain::setNextResponder(&content, &chain.window);

    EXPECT_EQ(nextResponderResponds(chain.leaf, "undo(QObject*)"), nullptr) << "nobody in the loop has it";
    EXPECT_EQ(nextResponderResponds(chain.leaf, "copy(QObject*)"), &controller);
    EXPECT_EQ(nextResponderResponds(&content, "copy(QObject*)"), &controller) << "found after the link back";
    EXPECT_EQ(nextResponderRespondsFindActions(chain.leaf), chain.findContainer);
    EXPECT_EQ(nextResponderRespondsFindActions(chain.findContainer), nullptr)
        << "the content finds but does not validate; the walk goes round once";
    EXPECT_EQ(nextResponderImplementsMenuItemValidation(&controller), nullptr);

    // A responder linked to itself, and a registered responder linked back
    // to a window that leads to it.
    Finder selfLinked;
    ResponderChain::setNextResponder(&selfLinked, &selfLinked);
    EXPECT_EQ(nextResponderResponds(&selfLinked, "undo(QObject*)"), nullptr);
    Copier appCopier;
    QWidget window;
    ResponderChain::registerResponder(&appCopier);
    ResponderChain::setNextResponder(&appCopier, &window);
    EXPECT_EQ(nextResponderResponds(&window, "undo(QObject*)"), nullptr);
    EXPECT_EQ(nextResponderResponds(&window, "copy(QObject*)"), &appCopier);
    ResponderChain::unregisterResponder(&appCopier);
}

TEST(ResponderChainTest, SearchesStartAfterTheReceiver)
{
    Chain chain;
    Copier appCopier;
    ResponderChain::registerResponder(&appCopier);

    EXPECT_EQ(nextResponderImplementsMenuItemValidation(chain.leaf), chain.validator);
    EXPECT_EQ(nextResponderImplementsMenuItemValidation(chain.validator), chain.findContainer);
    EXPECT_EQ(nextResponderRespondsFindActions(chain.leaf), chain.findContainer)
        << "the validator cannot find, so the search goes on";
    EXPECT_EQ(nextResponderRespondsFindActions(chain.findContainer), nullptr)
        << "the receiver itself is never the answer";
    EXPECT_EQ(nextResponderResponds(chain.leaf, "copy(QObject*)"), &appCopier);
    EXPECT_EQ(nextResponderResponds(chain.leaf, "paste(QObject*)"), nullptr) << "signals are not actions";
    EXPECT_EQ(nextResponderResponds(chain.leaf, "copy()"), nullptr) << "the arguments are part of the selector";
    EXPECT_EQ(nextResponderResponds(&appCopier, "copy(QObject*)"), nullptr);
    EXPECT_EQ(nextResponderImplementsMenuItemValidation(nullptr), nullptr);
    ResponderChain::unregisterResponder(&appCopier);
}

TEST(ResponderChainTest, ActionsGoToTheFirstResponderThatTakesThem)
{
    Chain chain;
    Finder appFinder;
    ResponderChain::registerResponder(&appFinder);
    chain.leaf->setFocusPolicy(Qt::StrongFocus);
    chain.window.show();
    QApplication::setActiveWindow(&chain.window);
    chain.leaf->setFocus();
    ASSERT_EQ(ResponderChain::firstResponder(), chain.leaf);

    QObject sender;
    EXPECT_EQ(ResponderChain::targetForAction(kPerformFindPanelAction), chain.findContainer);
    EXPECT_TRUE(ResponderChain::sendAction(kPerformFindPanelAction, &sender));
    EXPECT_EQ(chain.findContainer->lastSender, &sender);
    EXPECT_EQ(appFinder.calls, 0);

    // Without the container, the application responder takes it.
    delete chain.findContainer;
    chain.window.setFocus();
    EXPECT_TRUE(ResponderChain::sendAction(kPerformFindPanelAction, &sender));
    EXPECT_EQ(appFinder.calls, 1);
    EXPECT_FALSE(ResponderChain::sendAction("undo(QObject*)", &sender));
    ResponderChain::unregisterResponder(&appFinder);
}

TEST(ResponderChainTest, ClassImplementsSelectorIgnoresInheritedMethods)
{
    EXPECT_TRUE(classImplementsSelector(Finder::staticMetaObject, "performFindPanelAction(QObject*)"));
    EXPECT_TRUE(classImplementsSelector(SubFinder::staticMetaObject, "selectAll(QObject*)"));
    EXPECT_FALSE(classImplementsSelector(SubFinder::staticMetaObject, "performFindPanelAction(QObject*)"));
    EXPECT_TRUE(respondsToSelector(&*std::make_unique<SubFinder>(), "performFindPanelAction(QObject*)"));
    EXPECT_FALSE(classImplementsSelector(SubFinder::staticMetaObject, "deleteLater()"));
}

// A view that copies and deletes by the menu's commands, and refuses Copy.
class CopyingView : public QWidget, public MenuItemValidation {
    Q_OBJECT

public:
    using QWidget::QWidget;
    bool validateMenuItem(QAction* item) override { return menuItemSelector(*item) != QLatin1String("copy:"); }
    QObject* copiedBy = nullptr;

public slots:
    void copy(QObject* sender) { copiedBy = sender; }
    void performDelete(QObject*) {}
};

// The Edit menu's commands from a focus widget: its own command, then Qt's
// own editing slot of a text field or a table, then the chain behind it.
TEST(ResponderChainTest, EditCommandsGoToTheFocusWidgetBeforeTheChain)
{
    Chain chain;
    auto* copying = new CopyingView(chain.leaf);
    auto* field = new QLineEdit(QStringLiteral("hello"), copying);
    auto* table = new QTableView(chain.leaf);
    QMenu menu;
    QAction* copy = addItem(menu, QStringLiteral("Copy"), std::nullopt, QStringLiteral("copy:"), {}, 0);
    QAction* find = addItem(menu, QStringLiteral("Find…"), std::nullopt, QStringLiteral("performFindPanelAction:"), {},
                            0);

    struct Case {
        const char* name;
        QString selector;
        QObject* focus;
        QObject* receiver;
        bool qtSlot;
    };
    const Case cases[] = {
        {"a text field copies itself", QStringLiteral("copy:"), field, field, true},
        {"a text field selects all itself", QStringLiteral("selectAll:"), field, field, true},
        {"a table selects all rows itself", QStringLiteral("selectAll:"), table, table, true},
        {"a table has no copy of its own", QStringLiteral("copy:"), table, nullptr, false},
        {"a view's own command", QStringLiteral("copy:"), copying, copying, false},
        {"a view's own delete", QStringLiteral("delete:"), copying, copying, false},
        {"find goes along the chain", QStringLiteral("performFindPanelAction:"), field, chain.findContainer, false},
        {"a text field undoes itself", QStringLiteral("undo:"), field, field, true},
        // Even with a view behind it that deletes: Delete in a text field
        // is about its text.
        {"a text field deletes its own text", QStringLiteral("delete:"), field, field, true},
        {"nothing answers", QStringLiteral("formatDocument:"), field, nullptr, false},
        {"no focus", QStringLiteral("copy:"), nullptr, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EditCommandTarget target = editCommandTarget(c.selector, c.focus);
        EXPECT_EQ(target.receiver, c.receiver);
        EXPECT_EQ(target.qtSlot, c.qtSlot);
    }

    // Running them, and whether they may run.
    EXPECT_FALSE(validateEditCommand(editCommandTarget(QStringLiteral("copy:"), field), copy)) << "nothing selected";
    field->selectAll();
    EXPECT_TRUE(validateEditCommand(editCommandTarget(QStringLiteral("copy:"), field), copy));
    QApplication::clipboard()->clear();
    EXPECT_TRUE(performEditCommand(editCommandTarget(QStringLiteral("copy:"), field), QStringLiteral("copy:"), copy));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("hello"));
    field->deselect();
    EXPECT_TRUE(
        performEditCommand(editCommandTarget(QStringLiteral("selectAll:"), field), QStringLiteral("selectAll:"), copy));
    EXPECT_EQ(field->selectedText(), QStringLiteral("hello"));

    const EditCommandTarget own = editCommandTarget(QStringLiteral("copy:"), copying);
    EXPECT_FALSE(validateEditCommand(own, copy)) << "the view's own validation";
    EXPECT_TRUE(performEditCommand(own, QStringLiteral("copy:"), copy));
    EXPECT_EQ(copying->copiedBy, copy);

    const EditCommandTarget finding = editCommandTarget(QStringLiteral("performFindPanelAction:"), field);
    EXPECT_TRUE(validateEditCommand(finding, find));
    EXPECT_TRUE(performEditCommand(finding, QStringLiteral("performFindPanelAction:"), find));
    EXPECT_EQ(chain.findContainer->lastSender, find);
    EXPECT_FALSE(performEditCommand({}, QStringLiteral("copy:"), copy));
}

} // namespace
} // namespace vardun

#include "ResponderChainTest.moc"
