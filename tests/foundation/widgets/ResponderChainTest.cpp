#include "foundation/widgets/ResponderChain.h"

#include <QApplication>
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

} // namespace
} // namespace vardun

#include "ResponderChainTest.moc"
