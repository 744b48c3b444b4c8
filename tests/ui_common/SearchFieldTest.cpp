#include "foundation/widgets/MenuItems.h"
#include "foundation/widgets/ResponderChain.h"
#include "ui_common/FindBarSearchField.h"
#include "ui_common/SearchFieldEditor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace vardun {
namespace {

// Stands for what lies behind a find bar's field: the find bar (cancel) and
// the searched view (find actions, jump to selection).
class Behind : public QWidget, public MenuItemValidation {
    Q_OBJECT

public:
    using QWidget::QWidget;
    bool validateMenuItem(QAction*) override
    {
        ++validations;
        return findEnabled;
    }
    int cancels = 0, finds = 0, centers = 0, validations = 0;
    bool findEnabled = false;
    QObject* lastSender = nullptr;

public slots:
    void cancel(QObject*) { ++cancels; }
    void performFindPanelAction(QObject* sender)
    {
        ++finds;
        lastSender = sender;
    }
    void centerSelectionInVisibleArea(QObject*) { ++centers; }
};

TEST(SearchFieldTest, PartsSitWhereTheFindBarsExpectThem)
{
    TextSearchField field;
    field.resize(300, 24);
    field.show();
    QApplication::processEvents();

    EXPECT_EQ(field.height(), 24);
    EXPECT_EQ(field.placeholderText(), QStringLiteral("Search"));
    EXPECT_EQ(field.searchButton()->geometry(), QRect(2, 4, 28, 16));
    EXPECT_EQ(field.searchTextRect().left(), 28);
    EXPECT_EQ(field.searchTextRect().width(), 170);
    EXPECT_EQ(field.cancelButton()->geometry(), QRect(198, 0, 22, 24));
    EXPECT_EQ(field.optionsControl()->geometry(), QRect(218, 0, 80, 24));

    field.hintLabel()->setText(QStringLiteral("3 of 12"));
    field.hintLabel()->show();
    QApplication::processEvents();
    EXPECT_EQ(field.hintLabel()->geometry().right() + 1, 196) << "ends 22 before the options";
    EXPECT_TRUE(field.hintLabel()->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(field.hintLabel()->focusPolicy(), Qt::NoFocus);

    EXPECT_FALSE(field.cancelButton()->isVisible());
    field.setText(QStringLiteral("host"));
    EXPECT_TRUE(field.cancelButton()->isVisible());
    QString edited = QStringLiteral("unset");
    QObject::connect(&field, &QLineEdit::textEdited, [&](const QString& text) { edited = text; });
    field.cancelButton()->click();
    EXPECT_TRUE(field.text().isEmpty());
    EXPECT_EQ(edited, QString()) << "clearing reads as an edit, so the find bar searches again";
    EXPECT_FALSE(field.cancelButton()->isVisible());
}

TEST(SearchFieldTest, OptionsAreIndependentSwitchesWithTheirToolTips)
{
    TextSearchField field;
    TextSearchField::OptionsControl* options = field.optionsControl();
    EXPECT_EQ(options->tooltips(), (QStringList {QStringLiteral("Match Case"), QStringLiteral("Match Whole Word"),
                                                 QStringLiteral("Use Regular Expression")}));
    EXPECT_EQ(options->segmentRect(1), QRect(27, 0, 26, 24));
    EXPECT_EQ(options->separatorRect(0), QRect(26, 0, 1, 24));
    EXPECT_TRUE(options->separatorRect(2).isEmpty());

    options->buttonGroup()->button(0)->click();
    options->buttonGroup()->button(2)->click();
    EXPECT_TRUE(options->isSelected(0));
    EXPECT_FALSE(options->isSelected(1));
    EXPECT_TRUE(options->isSelected(2)) << "Match Case and regular expressions together";
    options->buttonGroup()->button(0)->click();
    EXPECT_FALSE(options->isSelected(0)) << "clicking a selected segment deselects it";
}

struct EscapeCase {
    const char* text;
    bool selectAll;
    bool withCancelResponder;
    int expectedCancels;
    bool expectedConsumed;
};

TEST(SearchFieldTest, EscapeEmptiesTheFieldAndClosesTheFindBarOnlyWithNothingSelected)
{
    for (const EscapeCase& c : {EscapeCase {"host", false, true, 1, true}, EscapeCase {"", false, true, 1, true},
                                EscapeCase {"host", true, true, 0, true}, EscapeCase {"host", false, false, 0, true},
                                EscapeCase {"", false, false, 0, false}}) {
        QWidget window;
        auto* bar = c.withCancelResponder ? new Behind(&window) : new QWidget(&window);
        auto* field = new TextSearchField(bar);
        field->setText(QString::fromLatin1(c.text));
        if (c.selectAll)
            field->selectAll();
        else
            field->end(false);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        const bool filtered = QApplication::sendEvent(field, &press);
        const bool consumed = filtered && press.isAccepted();
        EXPECT_TRUE(field->text().isEmpty()) << c.text;
        EXPECT_EQ(consumed, c.expectedConsumed) << c.text << " selected " << c.selectAll;
        if (auto* behind = dynamic_cast<Behind*>(bar)) {
            EXPECT_EQ(behind->cancels, c.expectedCancels) << c.text << " selected " << c.selectAll;
        }
    }
}

TEST(SearchFieldTest, FindCommandsSkipTheFieldAndGoToTheViewBehindIt)
{
    QWidget window;
    auto* behind = new Behind(&window);
    auto* bar = new QWidget(behind);
    auto* field = new TextSearchField(bar);
    QAction findNext;
    findNext.setProperty(kMenuItemActionProperty, QString::fromLatin1(kPerformFindPanelAction));
    QAction copy;
    copy.setProperty(kMenuItemActionProperty, QStringLiteral("copy(QObject*)"));

    QObject sender;
    field->performFindPanelAction(&sender);
    EXPECT_EQ(behind->finds, 1);
    EXPECT_EQ(behind->lastSender, &sender);
    EXPECT_FALSE(field->validateMenuItem(&findNext)) << "the view behind decides";
    behind->findEnabled = true;
    EXPECT_TRUE(field->validateMenuItem(&findNext));
    const int validations = behind->validations;
    EXPECT_TRUE(field->validateMenuItem(&copy));
    EXPECT_EQ(behind->validations, validations) << "other items are not the view's to validate";

    field->setText(QStringLiteral("abc"));
    field->setSelection(0, 2);
    field->centerSelectionInVisibleArea(&sender);
    EXPECT_EQ(behind->centers, 0) << "a selection in the field is the field's own";
    field->deselect();
    field->centerSelectionInVisibleArea(&sender);
    EXPECT_EQ(behind->centers, 1);

    // A field with nobody behind it drops find actions.
    TextSearchField alone;
    alone.performFindPanelAction(&sender);
    EXPECT_TRUE(alone.validateMenuItem(&findNext));
}

TEST(SearchFieldTest, FieldsLinkedToEachOtherDoNotSendACommandRoundForever)
{
    // Each field is the other's next responder: a find command sent on from
    // one reaches the other, which must not send it back.
    TextSearchField first;
    TextSearchField second;
    ResponderChain::setNextResponder(&first, &second);
    ResponderChain::setNextResponder(&second, &first);
    QAction findNext;
    findNext.setProperty(kMenuItemActionProperty, QString::fromLatin1(kPerformFindPanelAction));
    QObject sender;

    first.performFindPanelAction(&sender);
    first.centerSelectionInVisibleArea(&sender);
    EXPECT_TRUE(first.validateMenuItem(&findNext)) << "nobody behind the pair decides";

    // Once the pair leads on to a view, the command reaches it once.
    QWidget window;
    auto* behind = new Behind(&window);
    ResponderChain::setNextResponder(&second, behind);
    first.performFindPanelAction(&sender);
    EXPECT_EQ(behind->finds, 1);
    EXPECT_EQ(behind->lastSender, &sender);
    first.centerSelectionInVisibleArea(&sender);
    EXPECT_EQ(behind->centers, 1);
    EXPECT_FALSE(first.validateMenuItem(&findNext)) << "the view behind the second field decides";
}

TEST(SearchFieldTest, TheFieldSitsInTheResponderChainAndForwardsToTheViewBehind)
{
    QMainWindow window;
    auto* behind = new Behind;
    auto* field = new TextSearchField(behind);
    new QVBoxLayout(behind);
    behind->layout()->addWidget(field);
    window.setCentralWidget(behind);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_EQ(ResponderChain::firstResponder(), field);
    EXPECT_EQ(ResponderChain::targetForAction(kPerformFindPanelAction), field);
    QObject sender;
    EXPECT_TRUE(ResponderChain::sendAction(kPerformFindPanelAction, &sender));
    EXPECT_EQ(behind->finds, 1);
}

} // namespace
} // namespace vardun

#include "SearchFieldTest.moc"
