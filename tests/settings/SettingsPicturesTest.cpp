#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/ApplyAppearance.h"
#include "settings/AccessControlPane.h"
#include "settings/ExternalProxiesSheet.h"
#include "settings/ProxiesPane.h"
#include "settings/SettingsManager.h"
#include "settings/SettingsWindow.h"
#include "tests/settings/SettingsWindowTestSupport.h"

#include <QLineEdit>
#include <QTest>

namespace vardun {
namespace {

// Every pane and both sheets drawn in light and dark, with some content;
// with VARDUN_SCREENSHOT_DIR set they are kept as settings-<name>[-dark].png.
class SettingsPicturesTest : public testing::SettingsFileTest {
protected:
    void TearDown() override
    {
        QApplication::setPalette(QPalette());
        SettingsFileTest::TearDown();
    }

    void keep(const QImage& image, const QString& name, const char* appearance)
    {
        EXPECT_GE(image.width(), 300) << name.toStdString();
        EXPECT_GE(image.height(), 100) << name.toStdString();
        const QByteArray folder = qgetenv("VARDUN_SCREENSHOT_DIR");
        if (folder.isEmpty())
            return;
        const QString suffix = QLatin1String(appearance) == QLatin1String("dark") ? QStringLiteral("-dark") : QString();
        image.save(QString::fromUtf8(folder) + QStringLiteral("/settings-%1%2.png").arg(name, suffix));
    }
};

TEST_F(SettingsPicturesTest, EveryPaneAndSheetDrawsInBothAppearances)
{
    Keys::accessControlList().set({{QStringLiteral("192.168.1.0/24"), AccessDecision::allow},
                                   {QStringLiteral("10.0.0.7"), AccessDecision::deny}});
    Keys::geoIPDatabasePath().set(QStringLiteral("/var/lib/GeoIP/GeoLite2-City.mmdb"));
    for (const char* appearance : {"light", "dark"}) {
        SCOPED_TRACE(appearance);
        QApplication::setPalette(QLatin1String(appearance) == QLatin1String("dark") ? darkPalette() : lightPalette());
        // A window of its own in each appearance.
        SettingsManager manager({alerts});
        for (const QString& pane :
             {QStringLiteral("general"), QStringLiteral("display-and-editing"), QStringLiteral("proxies"),
              QStringLiteral("certificates"), QStringLiteral("access-control"), QStringLiteral("advanced")}) {
            manager.showSettings(pane);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&manager.window()));
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(manager.window().height(), manager.window().sizeHint().height()) << "the pane's own size";
            keep(manager.window().grab().toImage(), pane, appearance);
        }

        auto* proxies = static_cast<ProxiesPane*>(manager.window().pane(QStringLiteral("proxies")));
        ExternalProxiesSheet* external = nullptr;
        proxies->setSheetRunnerForTesting([&](QWidget* sheet) {
            sheet->setAttribute(Qt::WA_DeleteOnClose, false);
            external = static_cast<ExternalProxiesSheet*>(sheet);
        });
        proxies->openExternalProxies();
        ASSERT_NE(external, nullptr);
        external->findChild<QLineEdit*>(QStringLiteral("host"))->setText(QStringLiteral("127.0.0.1"));
        external->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(external));
        keep(external->grab().toImage(), QStringLiteral("external-proxies"), appearance);
        delete external;

        auto* access = static_cast<AccessControlPane*>(manager.window().pane(QStringLiteral("access-control")));
        access->setSheetRunnerForTesting([](QDialog* sheet) { sheet->show(); });
        access->openAddRuleSheet();
        AddAccessRuleSheet* sheet = access->addRuleSheet();
        ASSERT_NE(sheet, nullptr);
        QTest::keyClicks(sheet->findChild<QLineEdit*>(QStringLiteral("network")), QStringLiteral("10.0.0."));
        sheet->model().fireValidationTimerForTesting();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        keep(sheet->grab().toImage(), QStringLiteral("add-access-rule"), appearance);
        sheet->reject();
    }
}

} // namespace
} // namespace vardun
