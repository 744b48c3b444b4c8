#include "flow_list/FlowListExport.h"
#include "flow_list/RequestCommandResponder.h"

#include "core/flows/Flow.h"
#include "core/flows/HAR.h"
#include "tests/flow_list/RequestCommandsTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vardun::testing {
namespace {

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
}

TEST(FlowListHARExportOptionsViewModel, TheBodyLimitInBytes)
{
    constexpr qint64 k2to53 = qint64(1) << 53;
    struct Case {
        bool skips;
        qint64 kilobytes;
        std::optional<qint64> bytes;
    };
    const Case cases[] = {
        {false, 512, std::nullopt},
        {false, 0, std::nullopt},
        {true, 512, 524'288},
        {true, 0, 0},
        {true, -3, 0},
        {true, k2to53 - 1, (k2to53 - 1) * 1024},
        {true, k2to53, std::numeric_limits<qint64>::max()},
    };
    for (const Case& c : cases) {
        FlowListHARExportOptionsViewModel options;
        options.setSkipsLargeBodies(c.skips);
        options.setMaximumBodySizeKB(c.kilobytes);
        EXPECT_EQ(options.exportOptions().maximumBodyBytes, c.bytes) << c.skips << " " << c.kilobytes;
    }

    FlowListHARExportOptionsViewModel options;
    EXPECT_FALSE(options.skipsLargeBodies());
    EXPECT_EQ(options.maximumBodySizeKB(), 512);
    int changes = 0;
    QObject::connect(&options, &FlowListHARExportOptionsViewModel::changed, [&] { ++changes; });
    options.setSkipsLargeBodies(false);
    options.setMaximumBodySizeKB(512);
    EXPECT_EQ(changes, 0) << "the value held already";
    options.setMaximumBodySizeKB(64);
    EXPECT_EQ(changes, 1);
}

TEST(FlowListHARExportOptionsView, TheSizeIsEditableOnlyWhileSkipping)
{
    auto options = std::make_shared<FlowListHARExportOptionsViewModel>();
    FlowListHARExportOptionsView view(options);
    EXPECT_EQ(view.row()->skipToggle()->text(), QStringLiteral("Skip bodies larger than"));
    EXPECT_EQ(view.row()->unitLabel()->text(), QStringLiteral("KB"));
    EXPECT_EQ(view.row()->sizeField()->width(), 48);
    EXPECT_FALSE(view.row()->skipToggle()->isChecked());
    EXPECT_FALSE(view.row()->sizeField()->isEnabled());
    EXPECT_EQ(view.row()->sizeField()->text(), QLocale::system().toString(512));

    view.row()->skipToggle()->setChecked(true);
    EXPECT_TRUE(options->skipsLargeBodies());
    EXPECT_TRUE(view.row()->sizeField()->isEnabled());
    view.row()->sizeField()->clear();
    view.row()->sizeField()->insert(QStringLiteral("64"));
    EXPECT_EQ(options->maximumBodySizeKB(), 64);

    options->setSkipsLargeBodies(false);
    EXPECT_FALSE(view.row()->skipToggle()->isChecked()) << "the view follows its model";
    EXPECT_FALSE(view.row()->sizeField()->isEnabled());
}

// The save commands through the engine into a temporary folder.
class FlowSavingTest : public RequestCommandsTest {
protected:
    void SetUp() override
    {
        RequestCommandsTest::SetUp();
        addGet("http://example.test/a", 1);
        addFlow("GET http://example.test/big HTTP/1.1\r\nHost: example.test\r\n\r\n",
                "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2000\r\n\r\n" + std::string(2000, 'z'));
        addFlow("POST http://example.test/form HTTP/1.1\r\nHost: example.test\r\n"
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 10\r\n\r\nname=value");
        addGet("http://example.test/a", 4);
        addFlow("GET http://example.test/empty HTTP/1.1\r\nHost: example.test\r\n\r\n",
                "HTTP/1.1 204 No Content\r\n\r\n");
    }

    QString pathIn(const QString& name) const
    {
        return QDir(QString::fromStdString(folder.path().string())).filePath(name);
    }
    // A folder nothing can be written into: read-only, or for root, which
    // permission bits do not stop, a regular file standing in a folder's place.
    QString unwritableFolder()
    {
        const QString path = pathIn(QStringLiteral("Spaß Ordner"));
        if (::geteuid() == 0) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            return path;
        }
        EXPECT_TRUE(QDir().mkdir(path));
        ::chmod(QFile::encodeName(path).constData(), 0555);
        return path;
    }

    TemporaryDirectory folder;
    ScriptedFilePanels panels;
};

TEST_F(FlowSavingTest, CSVOfTheTargetFlowsReplacesTheChosenFile)
{
    const QString path = pathIn(QStringLiteral("Requests.csv"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(10'000, 'o'));
    old.close();
    panels.answer = path;

    selectRows({0, 1});
    responder->saveAsCSV(nullptr);
    ASSERT_EQ(panels.opened.size(), 1u);
    const FilePanelOptions& panel = panels.opened[0].options;
    EXPECT_EQ(panel.mode, FilePanelOptions::Mode::save);
    EXPECT_EQ(panel.proposedName, QStringLiteral("Requests.csv"));
    EXPECT_TRUE(panel.nameFilter.isEmpty()) << "any file type";
    EXPECT_EQ(panels.opened[0].window, window.get());
    EXPECT_EQ(csvFlowIDs(readText(path)), flowIDTexts({flowList->at(0), flowList->at(1)}));

    selectRows({0}, -1);
    responder->saveAsCSV(nullptr);
    EXPECT_EQ(csvFlowIDs(readText(path)), flowIDTexts({flowList->at(0)})) << "one flow, that flow only";
    EXPECT_TRUE(sheets.shown.empty());
    EXPECT_EQ(QDir(pathIn(QString())).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

TEST_F(FlowSavingTest, CancellingEitherPanelWritesAndShowsNothing)
{
    panels.answer = std::nullopt;
    selectRows({0});
    responder->saveAsCSV(nullptr);
    responder->saveAsHAR(nullptr);
    responder->saveResponseBody(nullptr);
    EXPECT_EQ(panels.opened.size(), 3u);
    EXPECT_TRUE(QDir(pathIn(QString())).isEmpty());
    EXPECT_TRUE(sheets.shown.empty());
    EXPECT_EQ(beeps, 0);
}

TEST_F(FlowSavingTest, HARTakesTheOptionsSetInThePanel)
{
    struct Case {
        bool skips;
        const char* kilobytes;
        bool hasBigBody;
    };
    const Case cases[] = {
        {false, "1", true}, // the field counts only while skipping
        {true, "1", false},
        {true, "2", true}, // 2000 bytes fit in 2 KB
    };
    selectRows({0, 1});
    for (const Case& c : cases) {
        const QString path = pathIn(QStringLiteral("Requests.har"));
        panels.answer = path;
        panels.beforeAnswer = [&](ScriptedFilePanels::Opened& opened) {
            auto* view = dynamic_cast<FlowListHARExportOptionsView*>(opened.accessory.get());
            ASSERT_NE(view, nullptr);
            EXPECT_FALSE(view->row()->skipToggle()->isChecked()) << "every export starts afresh";
            EXPECT_EQ(view->row()->sizeField()->text(), QLocale::system().toString(512));
            // The user turns skipping on, types the size, and may turn it off again.
            view->row()->skipToggle()->setChecked(true);
            view->row()->sizeField()->clear();
            view->row()->sizeField()->insert(QString::fromLatin1(c.kilobytes));
            view->row()->skipToggle()->setChecked(c.skips);
        };
        responder->saveAsHAR(nullptr);
        const FilePanelOptions& panel = panels.opened.back().options;
        EXPECT_EQ(panel.proposedName, QStringLiteral("Requests.har"));
        EXPECT_EQ(panel.defaultSuffix, QStringLiteral("har"));
        EXPECT_EQ(panel.nameFilter, QStringLiteral("HAR File (*.har)"));

        const auto flows = HAR::importFile(path);
        ASSERT_EQ(flows.size(), 2u);
        EXPECT_EQ(readText(path).contains(QString(2000, QLatin1Char('z'))), c.hasBigBody) << c.skips << c.kilobytes;
    }
    EXPECT_TRUE(sheets.shown.empty());
}

TEST_F(FlowSavingTest, AFailedWriteNamesThePlainPath)
{
    const QString unwritable = unwritableFolder();
    struct Case {
        const char* command;
        const char* message;
        QString name;
    };
    const Case cases[] = {
        {"saveAsCSV:", "Unable to save CSV", QStringLiteral("Requests.csv")},
        {"saveAsHAR:", "Unable to export HAR", QStringLiteral("Requests.har")},
        {"saveResponseBody:", "Unable to save body", QStringLiteral("a.txt")},
    };
    selectRows({0});
    for (const Case& c : cases) {
        sheets.shown.clear();
        sheets.windows.clear();
        const QString path = unwritable + QLatin1Char('/') + c.name;
        panels.answer = path;
        responder->perform(QString::fromLatin1(c.command));
        ASSERT_EQ(sheets.shown.size(), 1u) << c.command;
        const Alert& alert = sheets.shown[0];
        EXPECT_EQ(alert.messageText, QString::fromUtf8(c.message));
        EXPECT_TRUE(alert.informativeText.startsWith(path + QStringLiteral("\n\n")))
            << alert.informativeText.toStdString();
        EXPECT_GT(alert.informativeText.size(), path.size() + 2) << "the error's description follows";
        EXPECT_EQ(alert.buttons, QStringList {QStringLiteral("OK")});
        EXPECT_EQ(alert.style, AlertStyle::critical);
        EXPECT_EQ(sheets.windows[0], window.get());
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST_F(FlowSavingTest, BodiesAreSavedUnderTheirSuggestedNames)
{
    // One request body: its own panel and name.
    panels.answer = pathIn(QStringLiteral("form"));
    selectRows({2});
    responder->saveRequestBody(nullptr);
    ASSERT_EQ(panels.opened.size(), 1u);
    EXPECT_EQ(panels.opened[0].options.proposedName, flowList->at(2)->request()->suggestedFilename());
    EXPECT_EQ(readText(pathIn(QStringLiteral("form"))), QStringLiteral("name=value"));

    // Several responses: a folder; a repeated name gets a number; the
    // flow without a response and the empty body are left out.
    panels.answer = pathIn(QStringLiteral("Responses"));
    selectRows({0, 1, 2, 3, 4});
    responder->saveResponseBody(nullptr);
    ASSERT_EQ(panels.opened.size(), 2u);
    EXPECT_EQ(panels.opened[1].options.proposedName, QStringLiteral("Responses"));
    const QString first = flowList->at(0)->response()->suggestedFilename();
    const QString big = flowList->at(1)->response()->suggestedFilename();
    QDir saved(pathIn(QStringLiteral("Responses")));
    QStringList names = saved.entryList(QDir::Files | QDir::Hidden);
    QStringList expected = {first, big,
                            QFileInfo(first).completeBaseName() + QStringLiteral(" 2.") + QFileInfo(first).suffix()};
    names.sort();
    expected.sort();
    EXPECT_EQ(names, expected);
    EXPECT_EQ(readText(saved.filePath(big)), QString(2000, QLatin1Char('z')));

    // One response with a body among the targets: saved as one body.
    panels.answer = pathIn(QStringLiteral("one"));
    selectRows({0, 4});
    responder->saveResponseBody(nullptr);
    EXPECT_EQ(panels.opened.back().options.proposedName, first);
    EXPECT_EQ(readText(pathIn(QStringLiteral("one"))), QStringLiteral("hello"));

    // Only empty bodies: nothing to save.
    selectRows({4});
    responder->saveResponseBody(nullptr);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(panels.opened.size(), 3u);
    EXPECT_TRUE(sheets.shown.empty());
}

} // namespace
} // namespace vardun::testing
