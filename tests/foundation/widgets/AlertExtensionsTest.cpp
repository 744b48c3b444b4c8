#include "foundation/utils/DomainError.h"
#include "foundation/widgets/AlertExtensions.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace vardun {
namespace {

QList<QWidget*> stacked(QWidget* accessory)
{
    QList<QWidget*> views;
    auto* stack = qobject_cast<QBoxLayout*>(accessory->layout());
    for (int i = 0; stack && i < stack->count(); ++i) {
        if (QWidget* w = stack->itemAt(i)->widget())
            views.append(w);
    }
    return views;
}

QWidget* stackOf(std::initializer_list<QWidget*> views)
{
    auto* stack = new QWidget;
    auto* layout = new QVBoxLayout(stack);
    for (QWidget* view : views)
        layout->addWidget(view);
    return stack;
}

TEST(AlertExtensionsTest, FieldsGoAboveACheckBoxThatEndsTheAccessoryStack)
{
    QMessageBox alert;
    auto* checkBox = new QCheckBox(QStringLiteral("Remember"));
    setAccessoryView(alert, stackOf({checkBox}));
    QLineEdit* first = addTextField(alert, QStringLiteral("Name"));
    QLineEdit* second = addTextField(alert);
    EXPECT_EQ(stacked(accessoryView(alert)), (QList<QWidget*> {first, second, checkBox}));
    EXPECT_GE(first->minimumWidth(), 200);
}

TEST(AlertExtensionsTest, EachKindOfAccessoryGetsTheFieldInItsPlace)
{
    {
        QMessageBox alert;
        QLineEdit* field = addTextField(alert);
        EXPECT_EQ(accessoryView(alert), field) << "no accessory: the field becomes it";
    }
    {
        QMessageBox alert;
        auto* oldField = new QLineEdit;
        setAccessoryView(alert, oldField);
        QLineEdit* field = addTextField(alert);
        EXPECT_EQ(stacked(accessoryView(alert)), (QList<QWidget*> {oldField, field}));
    }
    {
        QMessageBox alert;
        auto* checkBox = new QCheckBox;
        setAccessoryView(alert, checkBox);
        QLineEdit* field = addTextField(alert);
        QWidget* accessory = accessoryView(alert);
        EXPECT_EQ(stacked(accessory), (QList<QWidget*> {field, checkBox}));
        EXPECT_EQ(accessory->layout()->spacing(), 8);
    }
    {
        QMessageBox alert;
        auto* field1 = new QLineEdit;
        setAccessoryView(alert, stackOf({field1}));
        QLineEdit* field2 = addTextField(alert);
        EXPECT_EQ(stacked(accessoryView(alert)), (QList<QWidget*> {field1, field2})) << "after a last text field";
    }
    {
        QMessageBox alert;
        setAccessoryView(alert, stackOf({}));
        QLineEdit* field = addTextField(alert);
        EXPECT_EQ(stacked(accessoryView(alert)), (QList<QWidget*> {field})) << "an empty stack";
    }
}

// The accessory lies between the texts and the buttons, inside the box, also
// after the box rebuilt its layout for a later informative text.
TEST(AlertExtensionsTest, TheAccessoryIsShownBetweenTheTextsAndTheButtons)
{
    QMessageBox alert;
    alert.setText(QStringLiteral("Rename the rule"));
    alert.addButton(QMessageBox::Ok);
    QLineEdit* field = addTextField(alert);
    alert.setInformativeText(QStringLiteral("The name shows in the list."));
    alert.show();

    auto* buttons = alert.findChild<QDialogButtonBox*>();
    auto* informative = alert.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(buttons && informative);
    EXPECT_TRUE(field->isVisible());
    EXPECT_GE(field->geometry().top(), informative->geometry().bottom());
    EXPECT_LE(field->geometry().bottom(), buttons->geometry().top());
    EXPECT_LE(buttons->geometry().bottom(), alert.height()) << "the box grew to hold the field";
    EXPECT_GE(field->width(), 200);

    // A field added to a shown box: the box grows to hold both.
    const int heightBefore = alert.height();
    QLineEdit* second = addTextField(alert);
    EXPECT_GT(alert.height(), heightBefore);
    QApplication::processEvents();
    EXPECT_TRUE(second->isVisible());
    EXPECT_GE(second->mapTo(&alert, QPoint(0, 0)).y(), informative->geometry().bottom());
    EXPECT_LE(buttons->geometry().bottom(), alert.height());
    EXPECT_LE(second->mapTo(&alert, QPoint(0, second->height())).y(), buttons->geometry().top());
}

TEST(AlertExtensionsTest, ErrorAlertsShowTheReasonAndTheSuggestionThatArePresent)
{
    auto error = [](std::optional<QString> reason, std::optional<QString> suggestion) {
        DomainError e(QStringLiteral("OstraErrorDomain"), 3, QStringLiteral("Could not save"));
        e.setLocalizedFailureReason(std::move(reason)).setLocalizedRecoverySuggestion(std::move(suggestion));
        return e;
    };
    const QString title = QStringLiteral("Could not save");
    const struct {
        DomainError error;
        std::optional<QString> message;
    } cases[] = {
        {error(std::nullopt, std::nullopt), std::nullopt},
        {error(QStringLiteral("Disk full."), QStringLiteral("Free some space.")),
         QStringLiteral("Disk full.\n\nFree some space.")},
        {error(std::nullopt, QStringLiteral("Free some space.")), QStringLiteral("Free some space.")},
        {error(QStringLiteral(""), QStringLiteral("Try again.")), QStringLiteral("\n\nTry again.")},
        {error(QStringLiteral(""), QStringLiteral("")), QStringLiteral("\n\n")},
        {error(QStringLiteral(""), std::nullopt), std::nullopt},
    };
    for (const auto& c : cases) {
        const ErrorAlertContent content = errorAlertContent(c.error);
        EXPECT_EQ(content.title, title);
        EXPECT_EQ(content.message, c.message);
    }
    EXPECT_EQ(errorAlertContent(std::runtime_error("broken")), (ErrorAlertContent {QStringLiteral("broken"), {}}));
}

TEST(AlertExtensionsTest, ErrorAlertsHaveTheGivenDismissButtonOrOk)
{
    DomainError error(QStringLiteral("OstraErrorDomain"), 1, QStringLiteral("Failed"));
    error.setLocalizedFailureReason(QStringLiteral("Because."));
    std::unique_ptr<QMessageBox> plain(makeErrorAlert(error, nullptr));
    EXPECT_EQ(plain->text(), QStringLiteral("Failed"));
    EXPECT_EQ(plain->informativeText(), QStringLiteral("Because."));
    EXPECT_EQ(plain->buttons().size(), 1);
    EXPECT_EQ(plain->standardButtons(), QMessageBox::Ok);

    std::unique_ptr<QMessageBox> named(makeErrorAlert(std::runtime_error("x"), nullptr, QStringLiteral("Dismiss")));
    ASSERT_EQ(named->buttons().size(), 1);
    EXPECT_EQ(named->buttons()[0]->text(), QStringLiteral("Dismiss"));
    EXPECT_TRUE(named->informativeText().isEmpty());
}

} // namespace
} // namespace vardun
