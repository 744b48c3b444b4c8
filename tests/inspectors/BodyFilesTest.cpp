#include "foundation/alerts/Alert.h"
#include "foundation/widgets/FilePanel.h"
#include "foundation/widgets/SystemBeep.h"
#include "inspectors/BodyFiles.h"
#include "tests/inspectors/InspectorTestMessages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <filesystem>

namespace vardun {
namespace {

class RecordingAlerts final : public AlertPresenter {
public:
    int runModal(const Alert& alert) override
    {
        alerts.push_back(alert);
        return Alert::firstButtonReturn;
    }
    std::vector<Alert> alerts;
};

BodySaveItem item(const std::string& body, const QString& name)
{
    return {testing::responseWithBody("application/octet-stream", body), name};
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class BodyFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setSystemBeepForTesting([this] { ++beeps; });
        setFilePanelRunnerForTesting([this](QWidget*, const FilePanelOptions& options, FilePanelCompletion done) {
            proposals << options.proposedName;
            done(answer);
        });
    }
    void TearDown() override
    {
        setSystemBeepForTesting({});
        setFilePanelRunnerForTesting({});
    }
    QString path(const std::string& name) const { return QString::fromStdString((folder.path() / name).string()); }

    testing::TemporaryDirectory folder;
    RecordingAlerts alerts;
    int beeps = 0;
    QStringList proposals;
    QString answer;
    QWidget window;
};

TEST_F(BodyFilesTest, TheProposedNameIsOneSafeComponent)
{
    EXPECT_EQ(proposedBodyFilename(QStringLiteral("a/b/c.txt")), QStringLiteral("c.txt"));
    EXPECT_EQ(proposedBodyFilename(QStringLiteral("x/..")), QStringLiteral("Body"));
    EXPECT_EQ(proposedBodyFilename(QString()), QStringLiteral("Body"));
    EXPECT_EQ(proposedBodyFilename(QStringLiteral(".htaccess")), QStringLiteral("htaccess"));
}

TEST_F(BodyFilesTest, EmptyBodiesBeepAndASingleBodyGetsTheOneFilePanel)
{
    saveBodies(alerts, {}, &window);
    saveBodies(alerts, {item("", QStringLiteral("a")), item("", QStringLiteral("b"))}, &window);
    saveBody(alerts, item("", QStringLiteral("a")), &window);
    EXPECT_EQ(beeps, 3);
    EXPECT_TRUE(proposals.isEmpty());

    answer = path("one.bin");
    saveBodies(alerts,
               {item("", QStringLiteral("first")), item("2nd", QStringLiteral("dir/second.json")),
                item("", QStringLiteral("third"))},
               &window);
    EXPECT_EQ(proposals, QStringList {QStringLiteral("second.json")});
    EXPECT_EQ(contents(answer), QByteArray("2nd"));
}

TEST_F(BodyFilesTest, NamesInAFolderAreUniqueAndNothingThereIsReplaced)
{
    const QString target = path("Responses");
    QDir().mkpath(target);
    QFile existing(target + QStringLiteral("/index.html"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();

    answer = target;
    saveBodies(alerts,
               {item("1", QStringLiteral("https/example.test/index.html")), item("2", QStringLiteral("index.html")),
                item("3", QStringLiteral("data.json")), item("4", QStringLiteral("Data.json")),
                item("5", QStringLiteral("../../escape.txt")), item("6", QStringLiteral("..")),
                item("7", QStringLiteral("report")), item("8", QStringLiteral("report"))},
               &window);
    EXPECT_EQ(proposals, QStringList {QStringLiteral("Responses")});
    EXPECT_TRUE(alerts.alerts.empty());
    const QString d = target + u'/';
    EXPECT_EQ(contents(d + QStringLiteral("index.html")), QByteArray("keep me"));
    EXPECT_EQ(contents(d + QStringLiteral("index 2.html")), QByteArray("1"));
    EXPECT_EQ(contents(d + QStringLiteral("index 3.html")), QByteArray("2"));
    EXPECT_EQ(contents(d + QStringLiteral("data.json")), QByteArray("3"));
    EXPECT_EQ(contents(d + QStringLiteral("Data.json")), QByteArray("4")) << "names differ in case: both kept";
    EXPECT_EQ(contents(d + QStringLiteral("escape.txt")), QByteArray("5"));
    EXPECT_EQ(contents(d + QStringLiteral("Body")), QByteArray("6"));
    EXPECT_EQ(contents(d + QStringLiteral("report")), QByteArray("7"));
    EXPECT_EQ(contents(d + QStringLiteral("report 2")), QByteArray("8"));
    EXPECT_FALSE(QFile::exists(path("escape.txt")));
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 9);
}

// Save Bodies a second time where the first saved them: the panel proposes
// the existing "Responses", Save stays Save, Return asks whether to add the
// bodies to it, and a second Return does: they go in beside what is there,
// not into a "Responses" inside it.
TEST_F(BodyFilesTest, BodiesSavedUnderAnExistingFoldersNameGoInBesideWhatItHolds)
{
    setFilePanelRunnerForTesting({});
    const QString target = path("Responses");
    QDir().mkpath(target);
    QFile existing(target + QStringLiteral("/index.html"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("first save");
    existing.close();
    window.show();
    // The panel opens where the last one closed: here.
    FilePanelOptions here;
    here.folder = QString::fromStdString(folder.path().string());
    beginFilePanel(&window, here, [](std::optional<QString>) {});
    QFileDialog* first = window.findChild<QFileDialog*>();
    ASSERT_NE(first, nullptr);
    first->reject();
    QApplication::processEvents();

    saveBodies(alerts, {item("1", QStringLiteral("index.html")), item("2", QStringLiteral("data.json"))}, &window);
    QFileDialog* panel = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
        for (QFileDialog* dialog : window.findChildren<QFileDialog*>())
            if (dialog->isVisible())
                panel = dialog;
        return panel != nullptr;
    }));
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
    auto* list = panel->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(testing::spinUntil([&] { return list->model()->rowCount(list->rootIndex()) == 1; }));
    QApplication::processEvents();
    QPushButton* save = panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text().remove(u'&'), QStringLiteral("Save"));

    const auto question = [&]() -> QMessageBox* {
        for (QMessageBox* box : panel->findChildren<QMessageBox*>())
            if (box->isVisible())
                return box;
        return nullptr;
    };
    QTest::keyClick(panel->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return question() != nullptr; })) << "Return went into the folder";
    EXPECT_EQ(question()->text(),
              QStringLiteral("Responses already exists.\nDo you want to add the bodies to it? Nothing in it is "
                             "replaced."));
    QTest::keyClick(question()->windowHandle(), Qt::Key_Return);
    ASSERT_TRUE(testing::spinUntil([&] { return QFile::exists(target + QStringLiteral("/data.json")); }));
    EXPECT_EQ(contents(target + QStringLiteral("/index.html")), QByteArray("first save"));
    EXPECT_EQ(contents(target + QStringLiteral("/index 2.html")), QByteArray("1"));
    EXPECT_EQ(contents(target + QStringLiteral("/data.json")), QByteArray("2"));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/Responses")));
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(BodyFilesTest, NumberedNamesStillFitTheFileSystem)
{
    const QString longName = QString(250, u'n') + QStringLiteral(".json"); // 255 bytes
    answer = path("Long");
    saveBodies(alerts, {item("a", longName), item("b", longName)}, &window);
    EXPECT_TRUE(alerts.alerts.empty());
    const QStringList names = QDir(answer).entryList(QDir::Files);
    ASSERT_EQ(names.size(), 2);
    for (const QString& name : names) {
        EXPECT_LE(name.toUtf8().size(), 255);
        EXPECT_TRUE(name.endsWith(QStringLiteral(".json")));
    }
}

TEST_F(BodyFilesTest, TheFirstFailureStopsTheSaveAndNamesTheFolder)
{
    // A folder so deep that the third body's long name goes past PATH_MAX
    // while the short ones fit, wherever the temporary folder is.
    constexpr size_t depth = 4096 - 64;
    std::filesystem::path deep = folder.path();
    for (char letter = 'a'; deep.string().size() + 1 + 250 <= depth; ++letter)
        deep /= std::string(250, letter);
    if (const size_t rest = depth - deep.string().size() - 1; rest > 0)
        deep /= std::string(rest, 'z');
    const QString target = QString::fromStdString(deep.string());
    ASSERT_GT(target.size() + 241, 4096);
    ASSERT_LT(target.size() + 40, 4096);
    answer = target;
    saveBodies(alerts,
               {item("1", QStringLiteral("one")), item("2", QStringLiteral("two")), item("3", QString(240, u't')),
                item("4", QStringLiteral("four")), item("5", QStringLiteral("five"))},
               &window);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.alerts[0].messageText, QStringLiteral("Unable to save body"));
    EXPECT_TRUE(alerts.alerts[0].informativeText.startsWith(target + QStringLiteral("\n\n")));
    EXPECT_EQ(contents(target + QStringLiteral("/one")), QByteArray("1"));
    EXPECT_EQ(contents(target + QStringLiteral("/two")), QByteArray("2"));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/four")));
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/five")));
}

TEST_F(BodyFilesTest, AFolderThatCannotBeMadeIsReported)
{
    QFile blocker(path("taken"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    answer = path("taken");
    saveBodies(alerts, {item("1", QStringLiteral("one")), item("2", QStringLiteral("two"))}, &window);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_TRUE(alerts.alerts[0].informativeText.startsWith(answer));
}

} // namespace
} // namespace vardun
