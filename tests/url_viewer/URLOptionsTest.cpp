#include "url_viewer/URLOptionsModel.h"
#include "url_viewer/URLOptionsView.h"
#include "url_viewer/URLViewerKeys.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"

#include <QCheckBox>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

namespace vardun {
namespace {

using URLOptionsTest = testing::SettingsTest;

TEST_F(URLOptionsTest, AFreshInstallationStartsAtTwentyWithOnlyHighlightingOn)
{
    const URLOptionsModel model;
    EXPECT_TRUE(model.isHighlightingEnabled());
    EXPECT_DOUBLE_EQ(model.fontSize(), 20);
    EXPECT_FALSE(model.isFloatingWindowEnabled());
    EXPECT_FALSE(model.isQuerySortingEnabled());
    EXPECT_FALSE(model.isPercentDecodingEnabled());
}

TEST_F(URLOptionsTest, StoredFontSizesAreReadClampedAndThoseThatAreNoNumberAsTheDefault)
{
    const struct {
        QVariant stored;
        double read;
    } cases[] = {
        {QVariant(8.0), 13},
        {QVariant(13.0), 13},
        {QVariant(50.0), 36},
        {QVariant(qlonglong(24)), 24},
        {QVariant(17.5), 17.5},
        {QVariant(QStringLiteral("large")), 20},
        {QVariant(QStringLiteral("18")), 20},
        {QVariant(true), 20},
        {QVariant(std::numeric_limits<double>::quiet_NaN()), 20},
        {QVariant(std::numeric_limits<double>::infinity()), 20},
    };
    for (const auto& c : cases) {
        store(QStringLiteral("urlViewerFontSize"), c.stored);
        EXPECT_DOUBLE_EQ(URLOptionsModel().fontSize(), c.read) << c.stored.toString().toStdString();
    }
}

TEST_F(URLOptionsTest, AssignmentsWriteTheirKeysAndOnlyChangesAreAnnounced)
{
    URLOptionsModel model;
    QSignalSpy changes(&model, &URLOptionsModel::changed);

    model.setFontSize(40);
    EXPECT_DOUBLE_EQ(model.fontSize(), 36);
    EXPECT_EQ(stored(QStringLiteral("urlViewerFontSize")), QVariant(36.0));
    model.setFontSize(2);
    EXPECT_DOUBLE_EQ(URLViewerKeys::urlViewerFontSize().get(), 13);
    model.setFontSize(std::numeric_limits<double>::quiet_NaN());
    EXPECT_DOUBLE_EQ(model.fontSize(), 20);
    EXPECT_EQ(changes.count(), 3);

    // An unchanged value is written all the same, silently.
    defaults().remove(QStringLiteral("urlViewerSortQueryEnabled"));
    model.setQuerySortingEnabled(false);
    EXPECT_EQ(stored(QStringLiteral("urlViewerSortQueryEnabled")), QVariant(false));
    EXPECT_EQ(changes.count(), 3);

    model.setHighlightingEnabled(false);
    model.setFloatingWindowEnabled(true);
    model.setPercentDecodingEnabled(true);
    EXPECT_EQ(stored(QStringLiteral("urlViewerHighlightEnabled")), QVariant(false));
    EXPECT_EQ(stored(QStringLiteral("urlViewerFloatingWindowEnabled")), QVariant(true));
    EXPECT_EQ(stored(QStringLiteral("urlViewerPercentDecodingEnabled")), QVariant(true));
    EXPECT_EQ(changes.count(), 6);

    // Models do not follow the keys; a later one reads them.
    URLOptionsModel other;
    EXPECT_FALSE(other.isHighlightingEnabled());
    URLViewerKeys::urlViewerHighlightEnabled().set(true);
    EXPECT_FALSE(other.isHighlightingEnabled());
}

TEST_F(URLOptionsTest, TheViewOffersKeepOnTopOnlyWhereAllowedAndReportsItsOwnChanges)
{
    URLOptionsModel model;
    int displayChanges = 0;
    std::vector<bool> floating;
    URLOptionsView managed(
        model, false, [&](bool on) { floating.push_back(on); }, [&] { ++displayChanges; });
    EXPECT_EQ(managed.keepOnTopToggle(), nullptr);

    managed.sortQueryToggle()->click();
    EXPECT_TRUE(model.isQuerySortingEnabled());
    EXPECT_EQ(stored(QStringLiteral("urlViewerSortQueryEnabled")), QVariant(true));
    EXPECT_EQ(displayChanges, 1);
    managed.percentDecodingToggle()->click();
    EXPECT_EQ(displayChanges, 2);

    URLOptionsView infoBar(
        model, true, [&](bool on) { floating.push_back(on); }, [&] { ++displayChanges; });
    ASSERT_NE(infoBar.keepOnTopToggle(), nullptr);
    EXPECT_TRUE(infoBar.sortQueryToggle()->isChecked());
    infoBar.keepOnTopToggle()->click();
    infoBar.keepOnTopToggle()->click();
    EXPECT_EQ(floating, (std::vector<bool> {true, false}));
    EXPECT_EQ(displayChanges, 2);
}

} // namespace
} // namespace vardun
