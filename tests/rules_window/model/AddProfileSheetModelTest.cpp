#include "rules_window/model/AddProfileSheetModel.h"
#include "tests/rules_window/model/RulesWindowModelTestSupport.h"

#include <gtest/gtest.h>

namespace vardun {
namespace {

using Mode = AddProfileSheetModel::CreationMode;

TEST(AddProfileSheetModelTest, TheSourceStartsAsTheActiveProfileElseTheFirst)
{
    EXPECT_EQ(AddProfileSheetModel({"A", "B"}, QStringLiteral("B")).sourceProfileName(), QStringLiteral("B"));
    EXPECT_EQ(AddProfileSheetModel({"A", "B"}, std::nullopt).sourceProfileName(), QStringLiteral("A"));
    EXPECT_EQ(AddProfileSheetModel({}, std::nullopt).sourceProfileName(), QString());
}

TEST(AddProfileSheetModelTest, CreateNeedsANameAndForACopyASource)
{
    struct Case {
        const char* name;
        Mode mode;
        const char* source;
        bool disabled;
        std::optional<std::pair<QString, std::optional<QString>>> result;
    };
    const Case cases[] = {
        {"", Mode::fresh, "A", true, std::nullopt},
        {"   ", Mode::fresh, "A", true, std::nullopt},
        {" Work \n", Mode::fresh, "A", false, std::pair {QStringLiteral("Work"), std::optional<QString>()}},
        {"Work", Mode::duplicate, "", true, std::nullopt},
        {"Work", Mode::duplicate, " ", false, std::nullopt},
        {"Work", Mode::duplicate, "A", false, std::pair {QStringLiteral("Work"), std::optional(QStringLiteral("A"))}},
    };
    for (const Case& c : cases) {
        AddProfileSheetModel model({"A"}, std::nullopt);
        model.setProfileName(QString::fromUtf8(c.name));
        model.setCreationMode(c.mode);
        model.setSourceProfileName(QString::fromUtf8(c.source));
        EXPECT_EQ(model.isCreateDisabled(), c.disabled) << c.name << "/" << c.source;
        EXPECT_EQ(model.result(), c.result) << c.name << "/" << c.source;
    }
}

TEST(AddProfileSheetModelTest, NotifiesOnlyRealChanges)
{
    AddProfileSheetModel model({"A"}, std::nullopt);
    int changes = 0;
    QObject::connect(&model, &AddProfileSheetModel::changed, [&] { ++changes; });
    model.setProfileName(QString());
    model.setCreationMode(Mode::fresh);
    model.setSourceProfileName(QStringLiteral("A"));
    EXPECT_EQ(changes, 0);
    model.setCreationMode(Mode::duplicate);
    model.setProfileName(QStringLiteral("x"));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(title(Mode::duplicate), QStringLiteral("Duplicate"));
}

} // namespace
} // namespace vardun
