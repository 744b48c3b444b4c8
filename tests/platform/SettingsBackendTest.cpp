#include "platform/AtomicFile.h"
#include "platform/SettingsBackend.h"
#include "platform/UserDefaults.h"
#include "tests/support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace vardun::platform {
namespace {

using ::testing::HasSubstr;
using vardun::testing::ScopedLogCapture;
using vardun::testing::TemporaryDirectory;

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(JsonFileSettingsBackend, WrittenValuesSurviveANewStoreWithTheirTypes)
{
    TemporaryDirectory dir;
    const auto file = dir.path() / "vardun" / "preferences.json";
    {
        UserDefaults defaults(std::make_unique<JsonFileSettingsBackend>(file));
        defaults.registerDefault("tableFontSize", 12LL);
        defaults.set("flag", true);
        defaults.set("port", 8080LL);
        defaults.set("big", 9007199254740993LL);
        defaults.set("name", QString::fromUtf8("M\u00e9nlo/1"));
        defaults.set("list", QVariantList {"a", 2LL});
        defaults.set("gone", 1LL);
        defaults.remove("gone");
    }
    JsonFileSettingsBackend reopened(file);
    EXPECT_EQ(reopened.value("flag"), QVariant(true));
    EXPECT_EQ(reopened.value("port")->typeId(), QMetaType::LongLong);
    EXPECT_EQ(reopened.value("port"), QVariant(8080LL));
    EXPECT_EQ(reopened.value("big"), QVariant(9007199254740993LL)) << "64-bit integers keep every digit";
    EXPECT_EQ(reopened.value("name"), QVariant(QString::fromUtf8("M\u00e9nlo/1")));
    EXPECT_EQ(reopened.value("list"), QVariant(QVariantList {"a", 2LL}));
    EXPECT_EQ(reopened.value("gone"), std::nullopt);
    EXPECT_EQ(reopened.value("tableFontSize"), std::nullopt) << "registered defaults are never written";

    EXPECT_EQ(filesIn(file.parent_path()), std::vector<std::filesystem::path> {"preferences.json"})
        << "no temporary file is left behind";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(JsonFileSettingsBackend, AFileThatCannotBeParsedIsKeptAsideAndNeverOverwritten)
{
    const std::vector<std::string> broken = {"{\"flag\": tru", "[1, 2, 3]", "", "\"text\""};
    for (const auto& contents : broken) {
        SCOPED_TRACE(contents);
        TemporaryDirectory dir;
        const auto file = dir.path() / "preferences.json";
        writeFileAtomically(file, contents);
        ScopedLogCapture capture;

        JsonFileSettingsBackend backend(file);
        EXPECT_TRUE(backend.values().isEmpty());
        EXPECT_TRUE(backend.isWritable());
        const auto files = filesIn(dir.path());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_THAT(files[0].string(), HasSubstr("preferences.json.broken-"));
        EXPECT_EQ(readFile(dir.path() / files[0]), contents);
        ASSERT_EQ(capture.sink().count(LogLevel::error), 1u);
        EXPECT_THAT(capture.sink().records()[0].message, HasSubstr("kept as"));

        backend.setValue("flag", true);
        EXPECT_EQ(readFile(dir.path() / files[0]), contents) << "the kept file is left alone";
        EXPECT_EQ(filesIn(dir.path()).size(), 2u);
    }
}

TEST(JsonFileSettingsBackend, AFolderWhereTheFileShouldBeMakesTheStoreReadOnly)
{
    TemporaryDirectory dir;
    const auto file = dir.path() / "preferences.json";
    std::filesystem::create_directory(file);
    ScopedLogCapture capture;
    JsonFileSettingsBackend backend(file);
    EXPECT_FALSE(backend.isWritable());
    backend.setValue("flag", true);
    EXPECT_EQ(backend.value("flag"), QVariant(true)) << "the value stays for the process";
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_GE(capture.sink().count(LogLevel::error), 1u);
}

TEST(JsonFileSettingsBackend, ALinkedPreferencesFileStaysALink)
{
    TemporaryDirectory dir;
    const auto target = dir.path() / "dotfiles" / "preferences.json";
    std::filesystem::create_directories(target.parent_path());
    writeFileAtomically(target, "{}");
    const auto link = dir.path() / "preferences.json";
    std::filesystem::create_symlink(target, link);

    JsonFileSettingsBackend(link).setValue("flag", true);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(JsonFileSettingsBackend(target).value("flag"), QVariant(true));
}

TEST(UserDefaults, CancelWaitsForAHandlerRunningOnAnotherThread)
{
    UserDefaults defaults(std::make_unique<InMemorySettingsBackend>());
    std::atomic<bool> entered {false};
    std::atomic<bool> cancelled {false};
    std::atomic<bool> ranAfterCancel {false};
    auto observation = defaults.observe({"k"}, [&](const QString&) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (cancelled)
            ranAfterCancel = true;
    });
    std::thread writer([&] { defaults.set("k", 1LL); });
    while (!entered)
        std::this_thread::yield();
    observation.cancel();
    cancelled = true;
    writer.join();
    EXPECT_FALSE(ranAfterCancel) << "cancel() returned while the handler was still running";
}

TEST(UserDefaults, PersistentValuesHideRegisteredDefaultsUntilRemoved)
{
    UserDefaults defaults(std::make_unique<InMemorySettingsBackend>());
    defaults.registerDefault("k", 1LL);
    EXPECT_EQ(defaults.object("k"), QVariant(1LL));
    defaults.set("k", 2LL);
    EXPECT_EQ(defaults.object("k"), QVariant(2LL));
    EXPECT_EQ(defaults.registeredObject("k"), QVariant(1LL));
    defaults.remove("k");
    EXPECT_EQ(defaults.object("k"), QVariant(1LL));
    EXPECT_EQ(defaults.object("other"), std::nullopt);
}

TEST(UserDefaults, ObserversAreToldOfChangesOnlyAndMayCancelThemselves)
{
    UserDefaults defaults(std::make_unique<InMemorySettingsBackend>());
    std::vector<QString> all;
    std::vector<QString> one;
    auto everything = defaults.observe({}, [&](const QString& name) { all.push_back(name); });
    UserDefaults::Observation self;
    self = defaults.observe({"a"}, [&](const QString& name) {
        one.push_back(name);
        self.cancel();
    });
    defaults.set("a", 1LL);
    defaults.set("a", 1LL);  // same value: no change
    defaults.set("a", true); // same number, other type: a change
    defaults.remove("b");    // nothing stored: no change
    defaults.set("b", "x");
    defaults.remove("b");
    EXPECT_EQ(all, (std::vector<QString> {"a", "a", "b", "b"}));
    EXPECT_EQ(one, (std::vector<QString> {"a"}));
    EXPECT_FALSE(self.isActive());
}

TEST(UserDefaults, AFileAnotherProgramRewroteIsReadAgainBeforeAChangeIsWrittenOverIt)
{
    struct Case {
        const char* name;
        // What the other program does to the file our store wrote.
        std::function<void(const std::filesystem::path&)> rewrite;
        QVariantMap expected; // the file after our change of "ours"
        std::vector<QString> told;
    };
    const auto replaceWith = [](std::string text) {
        return [text](const std::filesystem::path& file) { writeFileAtomically(file, text, 0600); };
    };
    const std::vector<Case> cases = {
        {"replaced by a rename",
         replaceWith(R"({"ours": 1, "shared": 7, "theirs": "added"})"),
         {{"ours", 2LL}, {"shared", 7LL}, {"theirs", "added"}},
         {"ours", "shared", "theirs"}},
        {"edited in place",
         [](const std::filesystem::path& file) {
             std::FILE* f = std::fopen(file.c_str(), "w");
             std::fputs(R"({"ours": 1, "theirs": true})", f);
             std::fclose(f);
         },
         {{"ours", 2LL}, {"theirs", true}},
         {"ours", "shared", "theirs"}},
        {"a value removed", replaceWith(R"({"ours": 1})"), {{"ours", 2LL}}, {"ours", "shared"}},
        {"deleted",
         [](const std::filesystem::path& file) { std::filesystem::remove(file); },
         {{"ours", 2LL}, {"shared", 5LL}},
         {"ours"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const auto file = dir.path() / "preferences.json";
        ScopedLogCapture capture;
        UserDefaults defaults(std::make_unique<JsonFileSettingsBackend>(file));
        defaults.set("ours", 1LL);
        defaults.set("shared", 5LL);
        std::vector<QString> told;
        auto observation = defaults.observe({}, [&](const QString& name) { told.push_back(name); });

        c.rewrite(file);
        defaults.set("ours", 2LL);

        const QJsonDocument written = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(file)));
        EXPECT_EQ(written.object().toVariantMap(), c.expected);
        std::sort(told.begin(), told.end());
        EXPECT_EQ(told, c.told) << "observers hear of the other program's changes too";
        EXPECT_EQ(defaults.object("theirs").has_value(), c.expected.contains("theirs"));
    }
}

TEST(UserDefaults, AFileThatCannotBeReadAgainIsLeftAndTheChangeWaitsForTheNextWrite)
{
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> spoil;
    };
    const std::vector<Case> cases = {
        {"caught half-written by a rewrite in place",
         [](const std::filesystem::path& file) {
             std::FILE* f = std::fopen(file.c_str(), "w");
             std::fputs(R"({"ours": 1, "the)", f);
             std::fclose(f);
         }},
        {"not a file for a while (a read error)",
         [](const std::filesystem::path& file) {
             std::filesystem::remove(file);
             std::filesystem::create_directory(file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const auto file = dir.path() / "preferences.json";
        ScopedLogCapture capture;
        UserDefaults defaults(std::make_unique<JsonFileSettingsBackend>(file));
        defaults.set("ours", 1LL);
        defaults.set("shared", 5LL);

        c.spoil(file);
        const auto spoiled = filesIn(dir.path());
        defaults.set("ours", 2LL);
        EXPECT_EQ(filesIn(dir.path()), spoiled) << "nothing moved aside, nothing written over it";
        EXPECT_EQ(defaults.object("ours"), QVariant(2LL)) << "the change stays in memory";
        EXPECT_EQ(defaults.object("shared"), QVariant(5LL));

        // The other program finishes; the next change writes ours and theirs.
        std::filesystem::remove_all(file);
        writeFileAtomically(file, R"({"ours": 1, "shared": 5, "theirs": true})", 0600);
        defaults.set("later", 3LL);
        const QJsonDocument written = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(file)));
        EXPECT_EQ(written.object().toVariantMap(),
                  (QVariantMap {{"ours", 2LL}, {"shared", 5LL}, {"theirs", true}, {"later", 3LL}}));
    }
}

TEST(UserDefaults, AnUpdateEditsTheValueAnotherProgramWrote)
{
    TemporaryDirectory dir;
    const auto file = dir.path() / "preferences.json";
    UserDefaults defaults(std::make_unique<JsonFileSettingsBackend>(file));
    defaults.registerDefault("list", QVariantList {});
    const auto append = [](QString item) {
        return [item](const std::optional<QVariant>& current) -> std::optional<QVariant> {
            QVariantList list = current ? current->toList() : QVariantList {};
            list.append(item);
            return list;
        };
    };
    defaults.update("list", append("a"));
    EXPECT_EQ(defaults.object("list"), QVariant(QVariantList {"a"})) << "starts from the registered default";
    writeFileAtomically(file, R"({"list": ["a", "theirs"]})", 0600);
    std::vector<QString> told;
    auto observation = defaults.observe({"list"}, [&](const QString& name) { told.push_back(name); });
    defaults.update("list", append("b"));
    EXPECT_EQ(defaults.object("list"), QVariant(QVariantList {"a", "theirs", "b"}));
    EXPECT_EQ(told, std::vector<QString> {"list"}) << "told once";
    defaults.update("list", [](const std::optional<QVariant>&) { return std::nullopt; });
    EXPECT_EQ(defaults.persistentObject("list"), std::nullopt) << "nothing removes it";
}

TEST(UserDefaults, AnUnchangedFileIsNotReadAgain)
{
    TemporaryDirectory dir;
    const auto file = dir.path() / "preferences.json";
    JsonFileSettingsBackend backend(file);
    backend.setValue("a", 1LL);
    EXPECT_TRUE(backend.reloadIfChanged().isEmpty());
    backend.setValue("b", 2LL);
    EXPECT_TRUE(backend.reloadIfChanged().isEmpty());
    EXPECT_EQ(backend.values().size(), 2);
}

} // namespace
} // namespace vardun::platform
