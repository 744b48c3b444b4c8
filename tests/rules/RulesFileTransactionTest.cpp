#include "rules/RulesError.h"
#include "rules/RulesFileTransaction.h"
#include "tests/rules/RulesTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <fstream>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace vardun {
namespace {

using testing::readText;
using testing::TemporaryDirectory;
using testing::writeText;

struct RecordingRemover {
    using Call = std::vector<RulesRemovedItem>;
    std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    RulesItemRemover remover()
    {
        return [calls = calls](const Call& items) { calls->push_back(items); };
    }
};

std::vector<fs::path> entries(const fs::path& folder)
{
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

QString messageOf(const std::function<void()>& run)
{
    try {
        run();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

TEST(RulesFileTransaction, RollbackUndoesEveryStepNewestFirst)
{
    TemporaryDirectory dir;
    const fs::path root = dir.path();
    writeText(root / "kept.toml", "old bytes\n");
    writeText(root / "moved.toml", "m");
    writeText(root / "parked" / "x.toml", "p");
    fs::create_directories(root / "existing");

    RulesFileTransaction transaction(root, RecordingRemover().remover());
    // Already there: not taken over, so the step fails and has nothing to undo.
    EXPECT_THROW(transaction.createDirectory(root / "existing"), fs::filesystem_error);
    transaction.createDirectory(root / "made");
    transaction.writeFile("new", root / "kept.toml");
    transaction.writeFile("fresh", root / "made" / "fresh.toml");
    transaction.moveItem(root / "moved.toml", root / "made" / "moved.toml");
    transaction.copyItem(root / "parked", root / "copied");
    transaction.stageRemoval(root / "parked");
    ASSERT_TRUE(transaction.stagingDirectoryURL());
    EXPECT_EQ(transaction.stagingDirectoryURL()->parent_path(), root);
    EXPECT_TRUE(transaction.stagingDirectoryURL()->filename().string().starts_with(".vardun-operation-"));

    const auto error = std::make_exception_ptr(std::runtime_error("step failed"));
    EXPECT_EQ(messageOf([&] { transaction.rollback(error); }), QStringLiteral("step failed"));
    EXPECT_EQ(entries(root), (std::vector<fs::path> {"existing", "kept.toml", "moved.toml", "parked"}));
    EXPECT_EQ(readText(root / "kept.toml"), "old bytes\n");
    EXPECT_EQ(readText(root / "parked" / "x.toml"), "p");
    EXPECT_FALSE(transaction.stagingDirectoryURL());
}

TEST(RulesFileTransaction, CommitHandsParkedItemsToTheRemoverInOrder)
{
    TemporaryDirectory dir;
    writeText(dir.path() / "a" / "Rules" / "1.toml", "1");
    writeText(dir.path() / "b" / "Rules" / "2.toml", "2");
    RecordingRemover recorder;
    RulesFileTransaction transaction(dir.path(), recorder.remover());
    transaction.stageRemoval(dir.path() / "nothing");
    EXPECT_FALSE(transaction.stagingDirectoryURL());
    transaction.stageRemoval(dir.path() / "a" / "Rules");
    transaction.stageRemoval(dir.path() / "b" / "Rules");
    const auto parked = transaction.stagedRemovalURLs();
    ASSERT_EQ(parked.size(), 2u);
    EXPECT_NE(parked[0].parent_path(), parked[1].parent_path());
    EXPECT_EQ(readText(parked[1] / "2.toml"), "2");
    transaction.commit();
    ASSERT_EQ(recorder.calls->size(), 1u);
    EXPECT_EQ(recorder.calls->front(), (RecordingRemover::Call {{parked[0], dir.path() / "a" / "Rules"},
                                                                {parked[1], dir.path() / "b" / "Rules"}}));
    EXPECT_EQ(entries(dir.path()), (std::vector<fs::path> {"a", "b"}));

    RulesFileTransaction empty(dir.path(), recorder.remover());
    empty.stageRemoval(dir.path() / "nothing");
    empty.commit();
    EXPECT_EQ(recorder.calls->size(), 1u);
}

TEST(RulesFileTransaction, AFailingRemoverLeavesEverythingForTheRollback)
{
    TemporaryDirectory dir;
    writeText(dir.path() / "P" / "state.toml", "s");
    RulesFileTransaction transaction(
        dir.path(), [](const std::vector<RulesRemovedItem>&) { throw std::runtime_error("no trash"); });
    EXPECT_EQ(messageOf([&] {
                  transaction.run([&] {
                      transaction.stageRemoval(dir.path() / "P");
                      transaction.writeFile("x", dir.path() / "state.toml");
                  });
              }),
              QStringLiteral("no trash"));
    EXPECT_EQ(entries(dir.path()), std::vector<fs::path> {"P"});
    EXPECT_EQ(readText(dir.path() / "P" / "state.toml"), "s");
}

TEST(RulesFileTransaction, MovesNeverReplaceAndFailedUndoStepsAreNamed)
{
    TemporaryDirectory dir;
    writeText(dir.path() / "a.toml", "a");
    writeText(dir.path() / "b.toml", "b");
    RulesFileTransaction transaction(dir.path(), RecordingRemover().remover());
    EXPECT_THROW(transaction.moveItem(dir.path() / "a.toml", dir.path() / "b.toml"), fs::filesystem_error);
    EXPECT_EQ(readText(dir.path() / "b.toml"), "b");

    // Two undo steps that cannot run: a move back into a folder that is gone
    // and a restore into another folder that is gone.
    writeText(dir.path() / "from" / "r.toml", "r");
    writeText(dir.path() / "gone" / "w.toml", "w");
    transaction.moveItem(dir.path() / "from" / "r.toml", dir.path() / "r.toml");
    transaction.writeFile("changed", dir.path() / "gone" / "w.toml");
    fs::remove(dir.path() / "from");
    fs::remove_all(dir.path() / "gone");
    const QString message = messageOf(
        [&] { transaction.rollback(std::make_exception_ptr(RulesError::profileNotFound(QStringLiteral("X")))); });
    const QString restore = QStringLiteral("restore ") + pathText(dir.path() / "gone" / "w.toml")
                            + QStringLiteral(": ");
    const QString moveBack = QStringLiteral("; move ") + pathText(dir.path() / "r.toml") + QStringLiteral(" back: ");
    EXPECT_TRUE(message.startsWith(QStringLiteral("The operation failed (Profile not found: X) and could not be fully "
                                                  "rolled back (")
                                   + restore))
        << message.toStdString();
    EXPECT_TRUE(message.contains(moveBack)) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QLatin1Char(')')));
}

TEST(RulesFileTransaction, ACopyCutShortLeavesNoHalfCopy)
{
    TemporaryDirectory dir;
    writeText(dir.path() / "P" / "a.toml", "a");
    ASSERT_EQ(::mkfifo((dir.path() / "P" / "z-pipe").c_str(), 0600), 0);
    RulesFileTransaction transaction(dir.path(), RecordingRemover().remover());
    EXPECT_THROW(transaction.copyItem(dir.path() / "P", dir.path() / "Copy"), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(dir.path() / "Copy"));
}

TEST(RulesFileTransaction, TrashMovesArePutBackWhenOneFails)
{
    TemporaryDirectory dir;
    for (const char* name : {"one", "two", "three"})
        writeText(dir.path() / name / "f.toml", name);
    const fs::path trash = dir.path() / "trash";
    fs::create_directories(trash);
    const auto trasher = [&](const RulesRemovedItem& item) -> std::optional<fs::path> {
        if (item.url.filename() == "three")
            return std::nullopt;
        fs::rename(item.url, trash / item.url.filename());
        return trash / item.url.filename();
    };
    std::vector<RulesRemovedItem> items;
    for (const char* name : {"one", "two", "three"})
        items.push_back({dir.path() / name, dir.path() / name});
    const QString message = messageOf([&] { moveItemsToTrash(items, trasher); });
    EXPECT_EQ(message, QStringLiteral("The operation failed (Move three to Trash) and could not be fully rolled back "
                                      "(The Trash location was not returned)"));
    EXPECT_EQ(entries(dir.path()), (std::vector<fs::path> {"one", "three", "trash", "two"}));
    EXPECT_TRUE(entries(trash).empty());
}

// What the Trash's record of an item says of its place, decoded.
std::optional<fs::path> placeRecordedInTrash(const fs::path& dataHome, const std::string& name)
{
    std::ifstream record(dataHome / "Trash" / "info" / (name + ".trashinfo"));
    for (std::string line; std::getline(record, line);)
        if (line.starts_with("Path="))
            return fs::path(QUrl::fromPercentEncoding(QByteArray::fromStdString(line.substr(5))).toStdString());
    return std::nullopt;
}

// Parked items go to the freedesktop Trash of the user's data folder, which
// records where each stood before the operation parked it (a file manager
// restores it there), not the staging folder it was taken from.
TEST(RulesFileTransaction, TheFreedesktopTrashRecordsWhereTheItemsStood)
{
    TemporaryDirectory dir;
    // A data folder not made yet: the Trash is made in it all the same.
    testing::ScopedEnv dataHome("XDG_DATA_HOME", (dir.path() / "data").string());
    const fs::path profile = dir.path() / "rules" / "Default";
    writeText(profile / "Old Set" / "r.toml", "r");
    writeText(profile / "Zürich & co.toml", "z");
    RulesFileTransaction transaction(profile, trashItemRemover());
    transaction.run([&] {
        transaction.stageRemoval(profile / "Old Set");
        transaction.stageRemoval(profile / "Zürich & co.toml");
    });
    EXPECT_EQ(entries(profile), std::vector<fs::path> {});
    const fs::path trash = dir.path() / "data" / "Trash";
    EXPECT_EQ(readText(trash / "files" / "Old Set" / "r.toml"), "r");
    EXPECT_EQ(readText(trash / "files" / "Zürich & co.toml"), "z");
    EXPECT_EQ(placeRecordedInTrash(dir.path() / "data", "Old Set"), profile / "Old Set");
    EXPECT_EQ(placeRecordedInTrash(dir.path() / "data", "Zürich & co.toml"), profile / "Zürich & co.toml");
}

// A Trash on another device than the home folder records paths from the
// device's top folder; the original place is written in the record's own
// form, percent-encoded.
TEST(RulesFileTransaction, TheRecordKeepsItsFormOfPath)
{
    TemporaryDirectory dir;
    const fs::path top = dir.path() / "top";
    const fs::path parked = top / "rules" / ".vardun-operation-1" / "2" / "a b.toml";
    struct Case {
        const char* name;
        fs::path trash;
        std::string recorded;
        std::string expected;
    };
    const Case cases[] = {
        {"home Trash", dir.path() / "data" / "Trash", QUrl::toPercentEncoding(pathText(parked), "/").toStdString(),
         QUrl::toPercentEncoding(pathText(top / "rules" / "a b.toml"), "/").toStdString()},
        {"a device's own Trash", top / ".Trash-1000", "rules/.vardun-operation-1/2/a%20b.toml", "rules/a%20b.toml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(c.trash / "files" / "a b.toml", "a");
        writeText(c.trash / "info" / "a b.toml.trashinfo",
                  "[Trash Info]\nPath=" + c.recorded + "\nDeletionDate=2026-01-02T03:04:05\n");
        recordOriginalPlaceInTrash(c.trash / "files" / "a b.toml", {parked, top / "rules" / "a b.toml"});
        EXPECT_EQ(readText(c.trash / "info" / "a b.toml.trashinfo"),
                  "[Trash Info]\nPath=" + c.expected + "\nDeletionDate=2026-01-02T03:04:05\n");
    }
}

} // namespace
} // namespace vardun
