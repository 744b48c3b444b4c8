#include "url_viewer/URLOptionsView.h"
#include "url_viewer/URLViewerController.h"
#include "url_viewer/URLViewerKeys.h"
#include "foundation/alerts/ConsoleAlertPresenter.h"
#include "tests/foundation/settings_keys/SettingsTestFixture.h"
#include "tests/ui_common/TitlebarWashSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace vardun {
namespace {

class URLViewerControllerTest : public testing::SettingsTest {
protected:
    void TearDown() override
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<URLViewerController*>(window))
                window->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SettingsTest::TearDown();
    }

    ConsoleAlertPresenter alerts;
    // The alerts alone: no menu bar, no reveal, nobody told of the close.
    WindowServices plain {alerts};
};

const QString exampleURL = QStringLiteral("https://example.com/api/v1/items?b=2&a=1");

TEST_F(URLViewerControllerTest, TitlesNameTheRequestOrSayThereIsNone)
{
    URLViewerController viewer(QString(), std::nullopt, plain);
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("URL Viewer"));
    EXPECT_EQ(viewer.titleField()->text(), QStringLiteral("No Selection"));
    EXPECT_TRUE(viewer.titleField()->toolTip().isEmpty());

    viewer.update(exampleURL, URLViewerRequestContext {12, QStringLiteral("Session 3")});
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("URL #12 \u2014 Session 3"));
    EXPECT_EQ(viewer.titleField()->text(), QStringLiteral("#12"));
    EXPECT_EQ(viewer.titleField()->toolTip(), QStringLiteral("URL #12 \u2014 Session 3"));
    EXPECT_EQ(viewer.textView()->toPlainText(), exampleURL);

    viewer.update(QString(), std::nullopt);
    EXPECT_TRUE(viewer.textView()->toPlainText().isEmpty());
    EXPECT_EQ(viewer.titleField()->text(), QStringLiteral("No Selection"));

    URLViewerController big(QString(), URLViewerRequestContext {1234567, QStringLiteral("S")}, plain);
    EXPECT_EQ(big.titleField()->text(), QStringLiteral("#1234567"));
}

TEST_F(URLViewerControllerTest, ManagedWindowsAreOnePerIdUntilClosed)
{
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    auto* window = URLViewerController::showManaged(plain, exampleURL, URLViewerRequestContext {1, QStringLiteral("A")},
                                                    first);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->managedID(), first);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("URL #1 \u2014 A"));
    const RenderedURL colours = window->renderedURL();
    EXPECT_EQ(colours.highlights.size(), 5u);

    // Again for the same id: the same window, as it was.
    EXPECT_EQ(URLViewerController::showManaged(plain, QStringLiteral("http://other/"), std::nullopt, first), window);
    EXPECT_EQ(window->renderedURL(), colours);
    EXPECT_EQ(window->currentURL(), exampleURL);

    auto* other = URLViewerController::showManaged(plain, exampleURL, std::nullopt, second);
    EXPECT_NE(other, window);
    EXPECT_EQ(other->geometry().size(), window->geometry().size());

    QPointer<URLViewerController> closed(window);
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull());
    EXPECT_EQ(URLViewerController::managedController(first), nullptr);
    auto* again = URLViewerController::showManaged(plain, exampleURL, std::nullopt, first);
    EXPECT_NE(again->renderedURL(), colours);
}

TEST_F(URLViewerControllerTest, FontSizeControlsStayInRangeAndKeepTheColours)
{
    URLViewerKeys::urlViewerFontSize().set(13);
    URLViewerController viewer(exampleURL, std::nullopt, plain);
    const RenderedURL colours = viewer.renderedURL();

    defaults().remove(QStringLiteral("urlViewerFontSize"));
    viewer.decreaseFontSizeClicked();
    EXPECT_FALSE(stored(QStringLiteral("urlViewerFontSize")).has_value());
    viewer.increaseFontSizeClicked();
    EXPECT_DOUBLE_EQ(viewer.optionsModel().fontSize(), 14);
    EXPECT_EQ(viewer.fontSizeSlider()->value(), 14);
    EXPECT_DOUBLE_EQ(viewer.textView()->font().pointSizeF(), 14);

    viewer.fontSizeSliderChanged(17.5);
    EXPECT_DOUBLE_EQ(viewer.optionsModel().fontSize(), 18);
    viewer.fontSizeSliderChanged(17.4);
    EXPECT_DOUBLE_EQ(viewer.optionsModel().fontSize(), 17);

    viewer.fontSizeSliderChanged(36);
    defaults().remove(QStringLiteral("urlViewerFontSize"));
    viewer.increaseFontSizeClicked();
    EXPECT_FALSE(stored(QStringLiteral("urlViewerFontSize")).has_value());
    EXPECT_DOUBLE_EQ(viewer.optionsModel().fontSize(), 36);
    EXPECT_EQ(viewer.renderedURL(), colours);
}

TEST_F(URLViewerControllerTest, HighlightSwitchAndDisplayOptionsRenderAgain)
{
    URLViewerController viewer(exampleURL, std::nullopt, plain);
    EXPECT_TRUE(viewer.highlightToolbarItem()->isChecked());
    EXPECT_EQ(viewer.renderedURL().highlights.size(), 5u);

    viewer.highlightButtonClicked();
    EXPECT_FALSE(viewer.highlightToolbarItem()->isChecked());
    EXPECT_TRUE(viewer.renderedURL().highlights.empty());
    EXPECT_EQ(stored(QStringLiteral("urlViewerHighlightEnabled")), QVariant(false));
    QTextCursor cursor(viewer.textView()->document());
    cursor.setPosition(22);
    EXPECT_EQ(cursor.charFormat().background().style(), Qt::NoBrush);

    viewer.optionsButtonClicked();
    ASSERT_NE(viewer.optionsPopover(), nullptr);
    auto* options = viewer.optionsPopover()->findChild<URLOptionsView*>();
    ASSERT_NE(options, nullptr);
    ASSERT_NE(options->keepOnTopToggle(), nullptr);
    options->sortQueryToggle()->click();
    EXPECT_EQ(viewer.textView()->toPlainText(), QStringLiteral("https://example.com/api/v1/items?a=1&b=2"));
    options->keepOnTopToggle()->click();
    EXPECT_TRUE(viewer.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    options->keepOnTopToggle()->click();
    EXPECT_FALSE(viewer.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // A managed window offers no "Keep on Top".
    auto* managed = URLViewerController::showManaged(plain, exampleURL, std::nullopt, QUuid::createUuid());
    managed->optionsButtonClicked();
    auto* managedOptions = managed->optionsPopover()->findChild<URLOptionsView*>();
    ASSERT_NE(managedOptions, nullptr);
    EXPECT_EQ(managedOptions->keepOnTopToggle(), nullptr);
}

TEST_F(URLViewerControllerTest, KeepOnTopIsAppliedWhenTheInfoBarsViewerIsMade)
{
    URLViewerKeys::urlViewerFloatingWindowEnabled().set(true);
    URLViewerController viewer(exampleURL, std::nullopt, plain);
    EXPECT_TRUE(viewer.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    auto* managed = URLViewerController::showManaged(plain, exampleURL, std::nullopt, QUuid::createUuid());
    EXPECT_FALSE(managed->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// The accent wash over the toolbar reaches 20 pixels into the text below.
TEST_F(URLViewerControllerTest, TheToolbarAreaIsWashedInTheAccentOnlyWhileActiveInLight)
{
    auto* viewer = URLViewerController::showManaged(plain, exampleURL, std::nullopt, QUuid::createUuid());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    testing::expectWashOnlyWhileActiveInLight(*viewer, 20);
}

} // namespace
} // namespace vardun
