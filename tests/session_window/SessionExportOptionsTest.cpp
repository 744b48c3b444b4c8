#include "hosting/SessionExportOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <limits>

namespace vardun {
namespace {

TEST(SessionExportOptions, BodyLimitInBytes)
{
    struct Case {
        SessionExportFormat format;
        bool skips;
        int size;
        std::optional<qint64> bytes;
    };
    const Case cases[] = {
        {SessionExportFormat::archive, false, 10, std::nullopt},
        {SessionExportFormat::archive, true, 10, 10'000'000},
        {SessionExportFormat::har, true, 512, 524'288},
        {SessionExportFormat::har, true, -5, 0},
        {SessionExportFormat::archive, true, std::numeric_limits<int>::max(), 2'147'483'647'000'000},
    };
    for (const Case& c : cases) {
        SessionExportOptions options(c.format, c.size);
        options.setSkipsLargeBodies(c.skips);
        EXPECT_EQ(options.maximumBodyBytes(), c.bytes) << c.size;
    }
    EXPECT_EQ(sessionExportFlowScope(QStringLiteral("Filtered")), SessionExportFlowScope::filtered);
    EXPECT_EQ(sessionExportFlowScope(QStringLiteral("filtered")), std::nullopt);
}

TEST(SessionExportOptions, ARepeatedValueNotifiesNothing)
{
    SessionExportOptions options(SessionExportFormat::har, 512);
    int changes = 0;
    QObject::connect(&options, &SessionExportOptions::changed, [&] { ++changes; });
    options.setFlowScope(SessionExportFlowScope::all);
    options.setMaximumBodySize(512);
    EXPECT_EQ(changes, 0);
    options.setMaximumBodySize(64);
    EXPECT_EQ(changes, 1);
}

TEST(SessionExportOptionsView, EditsTheOptionsWithTheSizeFieldOnlyWhileSkipping)
{
    SessionExportOptions options(SessionExportFormat::archive, 10);
    SessionExportOptionsView view(options);
    QStringList scopes;
    for (int i = 0; i < view.scopePicker()->count(); ++i)
        scopes.append(view.scopePicker()->itemText(i));
    EXPECT_EQ(scopes, (QStringList {QStringLiteral("All"), QStringLiteral("Filtered"), QStringLiteral("Selected")}));
    EXPECT_EQ(view.unitLabel()->text(), QStringLiteral("MB"));
    EXPECT_FALSE(view.sizeField()->isEnabled());

    view.skipToggle()->setChecked(true);
    EXPECT_TRUE(options.skipsLargeBodies());
    EXPECT_TRUE(view.sizeField()->isEnabled());
    view.sizeField()->setText(QString());
    view.sizeField()->insert(QStringLiteral("2"));
    view.scopePicker()->setCurrentIndex(2);
    EXPECT_EQ(options.maximumBodySize(), 2);
    EXPECT_EQ(options.flowScope(), SessionExportFlowScope::selected);

    SessionExportOptions har(SessionExportFormat::har, 512);
    EXPECT_EQ(SessionExportOptionsView(har).unitLabel()->text(), QStringLiteral("KB"));
}

} // namespace
} // namespace vardun
