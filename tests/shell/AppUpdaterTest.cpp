#include "shell/AppUpdater.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QObject>

#include <map>

namespace vardun {
namespace {

using State = AppUpdateSettings::State;
using Property = UpdaterController::Property;

// A framework's controller with observable properties, as far as the wrapper
// uses it.
class FakeUpdaterController final : public UpdaterController {
public:
    struct Log {
        std::vector<Property> observed;
        std::vector<QObject*> checks;
        std::vector<bool> switches;
        int liveObservers = 0;
    };

    explicit FakeUpdaterController(std::shared_ptr<Log> log) : log_(std::move(log)) {}

    bool automaticallyChecksForUpdates() const override { return automatic_; }
    void setAutomaticallyChecksForUpdates(bool value) override
    {
        log_->switches.push_back(value);
        automatic_ = value;
        changed(Property::automaticallyChecksForUpdates);
    }
    std::optional<QDateTime> lastUpdateCheckDate() const override { return lastCheck_; }
    bool canCheckForUpdates() const override { return canCheck_; }
    void checkForUpdates(QObject* sender) override { log_->checks.push_back(sender); }

    AnyCancellable observe(Property property, std::function<void()> onChange) override
    {
        log_->observed.push_back(property);
        const int id = nextId_++;
        observers_[id] = {property, std::move(onChange)};
        ++log_->liveObservers;
        return AnyCancellable([this, id, log = log_] {
            observers_.erase(id);
            --log->liveObservers;
        });
    }

    // What the framework does on its own.
    void finishCheck(QDateTime when)
    {
        lastCheck_ = std::move(when);
        changed(Property::lastUpdateCheckDate);
    }
    void setCanCheck(bool value)
    {
        canCheck_ = value;
        changed(Property::canCheckForUpdates);
    }

private:
    void changed(Property property)
    {
        for (auto& [id, observer] : observers_) {
            if (observer.first == property)
                observer.second();
        }
    }

    std::shared_ptr<Log> log_;
    bool automatic_ = true;
    std::optional<QDateTime> lastCheck_;
    bool canCheck_ = true;
    std::map<int, std::pair<Property, std::function<void()>>> observers_;
    int nextId_ = 0;
};

const QVariantMap kConfigured {
    {AppUpdater::feedURLKey, QStringLiteral("https://updates.vardunapp.com/appcast.xml")},
    {AppUpdater::publicKeyKey, QStringLiteral("pfIShU4dEXqPd5ObYNfDBiQWcXozk7estwzTnF9BamQ=")},
};

QVariantMap with(const char* key, const QVariant& value)
{
    auto info = kConfigured;
    if (value.isValid())
        info[key] = value;
    else
        info.remove(key);
    return info;
}

TEST(AppUpdaterTest, OnlyTwoUsableTextEntriesConfigureAnUpdater)
{
    struct Case {
        const char* name;
        QVariantMap info;
        bool configured;
    };
    const Case cases[] = {
        {"both entries", kConfigured, true},
        {"padded entries", with(AppUpdater::feedURLKey, QStringLiteral(" \n https://u.example/feed \t")), true},
        {"no feed", with(AppUpdater::feedURLKey, {}), false},
        {"no key", with(AppUpdater::publicKeyKey, {}), false},
        {"unexpanded feed", with(AppUpdater::feedURLKey, QStringLiteral("$(UPDATE_FEED_URL)")), false},
        {"reference inside the key", with(AppUpdater::publicKeyKey, QStringLiteral("abc$(KEY)")), false},
        {"spaces only", with(AppUpdater::feedURLKey, QStringLiteral("   ")), false},
        {"new lines only", with(AppUpdater::publicKeyKey, QStringLiteral("\n\r\n")), false},
        {"empty", with(AppUpdater::feedURLKey, QString()), false},
        {"not text", with(AppUpdater::feedURLKey, QVariant(42)), false},
        {"a list of text", with(AppUpdater::publicKeyKey, QStringList {QStringLiteral("k")}), false},
        {"nothing", QVariantMap(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppUpdater::isConfigured(c.info), c.configured) << c.name;
    EXPECT_TRUE(AppUpdater::isUsableEntry(QStringLiteral("$ (not a reference)")));
    EXPECT_FALSE(AppUpdater::isConfigured());
}

TEST(AppUpdaterTest, TheLinuxUpdaterIsInertAndSaysWhy)
{
    testing::ScopedLogCapture capture;
    AppUpdateSettings settings;
    settings.updateState(true, QDateTime::currentDateTimeUtc(), true, true);
    AppUpdater updater(settings);

    EXPECT_EQ(updater.updaterController(), nullptr);
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_EQ(settings.state(), (State {false, std::nullopt, false, false}));

    // The section's controls run the actions, which change nothing.
    settings.setAutomaticallyChecksForUpdates(true);
    settings.checkForUpdates();
    QObject menuItem;
    updater.checkForUpdates(&menuItem);
    EXPECT_EQ(settings.state(), (State {false, std::nullopt, false, false}));

    const auto records = capture.sink().records();
    ASSERT_EQ(records.size(), 3u); // at creation and for each check
    for (const auto& record : records) {
        EXPECT_EQ(record.level, platform::LogLevel::notice);
        EXPECT_EQ(record.category, "Updater");
        EXPECT_EQ(record.message, AppUpdater::notConfiguredMessage);
    }
}

TEST(AppUpdaterTest, AnUnexpandedEntryLeavesTheWrapperInertEvenWithAFramework)
{
    testing::ScopedLogCapture capture;
    AppUpdateSettings settings;
    bool made = false;
    AppUpdater updater(settings, with(AppUpdater::feedURLKey, QStringLiteral("$(UPDATE_FEED_URL)")), [&] {
        made = true;
        return std::make_unique<FakeUpdaterController>(std::make_shared<FakeUpdaterController::Log>());
    });
    EXPECT_FALSE(made);
    EXPECT_FALSE(updater.canCheckForUpdates());
    EXPECT_FALSE(settings.state().isAvailable);
    EXPECT_EQ(capture.sink().count(platform::LogLevel::error), 1u);
}

TEST(AppUpdaterTest, AConfiguredUpdaterFeedsTheSettingsBothWays)
{
    auto log = std::make_shared<FakeUpdaterController::Log>();
    FakeUpdaterController* controller = nullptr;
    AppUpdateSettings settings;
    std::vector<State> published;
    auto subscription = settings.statePublisher().sink([&](const State& s) { published.push_back(s); });

    auto updater = std::make_unique<AppUpdater>(settings, kConfigured, [&] {
        auto made = std::make_unique<FakeUpdaterController>(log);
        controller = made.get();
        return made;
    });
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(updater->updaterController(), controller);
    EXPECT_EQ(log->observed, (std::vector<Property> {Property::automaticallyChecksForUpdates,
                                                     Property::lastUpdateCheckDate, Property::canCheckForUpdates}));
    EXPECT_EQ(settings.state(), (State {true, std::nullopt, true, true}));
    EXPECT_TRUE(updater->canCheckForUpdates());

    // The switch reaches the framework and comes straight back.
    settings.setAutomaticallyChecksForUpdates(false);
    EXPECT_EQ(log->switches, std::vector<bool> {false});
    EXPECT_FALSE(settings.state().automaticallyChecksForUpdates);

    // Checks from the section (no sender) and from the menu; the framework
    // reports the check's date later, through the observation.
    const auto before = published.size();
    settings.checkForUpdates();
    QObject menuItem;
    updater->checkForUpdates(&menuItem);
    EXPECT_EQ(log->checks, (std::vector<QObject*> {nullptr, &menuItem}));
    EXPECT_EQ(published.size(), before + 2);
    const auto checked = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    controller->finishCheck(checked);
    EXPECT_EQ(settings.state().lastUpdateCheckDate, checked);
    controller->setCanCheck(false);
    EXPECT_FALSE(settings.state().canCheckForUpdates);
    EXPECT_FALSE(updater->canCheckForUpdates());

    // Once the wrapper is gone the section's actions and the framework reach
    // nothing.
    updater.reset();
    EXPECT_EQ(log->liveObservers, 0);
    settings.setAutomaticallyChecksForUpdates(true);
    settings.checkForUpdates();
    EXPECT_EQ(log->switches.size(), 1u);
    EXPECT_EQ(log->checks.size(), 2u);
}

} // namespace
} // namespace vardun
