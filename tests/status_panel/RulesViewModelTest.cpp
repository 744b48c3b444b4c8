#include "rules/RulesError.h"
#include "status_panel/RulesViewModel.h"
#include "tests/support/TestSupport.h"

#include <QThreadPool>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace vardun {
namespace {

using testing::spinUntil;
using testing::TemporaryDirectory;

struct Library {
    TemporaryDirectory dir;
    fs::path root = dir.path() / "rules";
    std::shared_ptr<RulesProfileService> service = std::make_shared<RulesProfileService>(RulesLibraryStore(root));

    Library(std::initializer_list<const char*> profiles, const char* active = nullptr)
    {
        fs::create_directories(root);
        for (const char* name : profiles)
            fs::create_directories(root / name);
        if (active)
            service->activateProfile(QString::fromUtf8(active));
    }
};

TEST(RulesViewModel, ProfilesFromASnapshot)
{
    using P = RuleProfile;
    struct Case {
        RulesProfileListSnapshot snapshot;
        QList<P> list;
        P current;
    };
    const Case cases[] = {
        {{{"A", "B"}, std::nullopt}, {P::named("A"), P::named("B")}, P::placeholder()},
        {{{"A", "B"}, "B"}, {P::named("A"), P::named("B")}, P::named("B")},
        {{{"A", "B"}, "b"}, {P::named("A"), P::named("B")}, P::named("b")},
        {{{}, "Gone"}, {}, P::named("Gone")},
    };
    for (const auto& c : cases) {
        const auto [list, current] = RulesViewModel::profiles(c.snapshot);
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(current, c.current);
    }
    EXPECT_EQ(P::placeholder().name, QStringLiteral("-"));
}

TEST(RulesViewModel, LoadingAppliesTheNewestOutcomeOnly)
{
    Library library({"Home", "Work"}, "Work");
    RulesViewModel model(RulesProfileSource::of(library.service));
    EXPECT_EQ(model.currentProfile(), RuleProfile::placeholder());
    int errors = 0;
    model.onError = [&](std::exception_ptr) { ++errors; };
    model.loadProfiles();
    model.loadProfiles();
    EXPECT_EQ(model.latestRequestID(), 2u);
    ASSERT_TRUE(spinUntil([&] { return model.availableProfiles().size() == 2; }));
    EXPECT_EQ(model.currentProfile(), RuleProfile::named("Work"));

    // A selection made while a load is pending wins over the load.
    model.loadProfiles();
    model.selectProfile(RuleProfile::named("Home"));
    QThreadPool::globalInstance()->waitForDone();
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(model.currentProfile(), RuleProfile::named("Home"));
    EXPECT_EQ(library.service->fetchSnapshot().activeProfileName, QStringLiteral("Home"));
    EXPECT_EQ(errors, 0);
}

TEST(RulesViewModel, AFailedLoadKeepsTheListAndReportsOnce)
{
    Library library({"Home"}, "Home");
    auto failing = std::make_shared<std::atomic<bool>>(false);
    RulesProfileSource source = RulesProfileSource::of(library.service);
    source.fetchSnapshot = [failing, fetch = source.fetchSnapshot] {
        if (*failing)
            throw std::runtime_error("cannot list");
        return fetch();
    };
    RulesViewModel model(source);
    int errors = 0;
    model.onError = [&](std::exception_ptr) { ++errors; };
    model.loadProfiles();
    ASSERT_TRUE(spinUntil([&] { return !model.availableProfiles().isEmpty(); }));

    *failing = true;
    model.loadProfiles();
    model.loadProfiles();
    ASSERT_TRUE(spinUntil([&] { return errors > 0; }));
    QThreadPool::globalInstance()->waitForDone();
    testing::spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(model.availableProfiles(), QList<RuleProfile> {RuleProfile::named("Home")});
    EXPECT_EQ(model.currentProfile(), RuleProfile::named("Home"));
}

TEST(RulesViewModel, AFailedSelectionPutsThePreviousProfileBack)
{
    Library library({"Home", "Work"}, "Home");
    RulesViewModel model(RulesProfileSource::of(library.service));
    model.loadProfiles();
    ASSERT_TRUE(spinUntil([&] { return model.currentProfile() == RuleProfile::named("Home"); }));
    QList<RuleProfile> shown;
    QObject::connect(&model, &RulesViewModel::currentProfileChanged, [&] { shown << model.currentProfile(); });
    int errors = 0;
    model.onError = [&](std::exception_ptr error) {
        ++errors;
        EXPECT_THROW(std::rethrow_exception(error), RulesError);
    };
    model.selectProfile(RuleProfile::named("Gone"));
    EXPECT_EQ(shown, (QList<RuleProfile> {RuleProfile::named("Gone"), RuleProfile::named("Home")}));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(model.availableProfiles().size(), 2);
}

TEST(RulesViewModel, AReleasedModelIgnoresItsPendingLoad)
{
    Library library({"Home"});
    // Nothing is applied to a model that is gone (a fault here is a use
    // after free, which the sanitizer build reports).
    auto model = std::make_unique<RulesViewModel>(RulesProfileSource::of(library.service));
    model->loadProfiles();
    model.reset();
    QThreadPool::globalInstance()->waitForDone();
    testing::spinFor(std::chrono::milliseconds(50));
    SUCCEED();
}

} // namespace
} // namespace vardun
