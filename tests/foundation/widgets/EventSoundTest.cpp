// Event sounds through the players a desktop may have: fake players on a
// PATH of their own write down how they were started.

#include "foundation/widgets/EventSound.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace vardun {
namespace {

class EnvironmentOverride {
public:
    EnvironmentOverride(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvironmentOverride()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

void writeFile(const std::filesystem::path& path, const QByteArray& text, bool executable)
{
    std::filesystem::create_directories(path.parent_path());
    QFile file(QString::fromStdString(path.string()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

TEST(EventSoundTest, TheFirstPlayerTheDesktopHasPlaysTheThemeSound)
{
    struct Case {
        const char* name;
        std::vector<const char*> players;
        bool themeFile;
        const char* heard; // the fake player's name and arguments; none: nothing started
    };
    const Case cases[] = {
        {"the sound theme's own player",
         {"canberra-gtk-play", "pw-play"},
         true,
         "canberra-gtk-play --id=complete --description=Done"},
        {"the theme's file through PipeWire", {"pw-play", "paplay"}, true, "pw-play THEME"},
        {"the theme's file through PulseAudio", {"paplay"}, true, "paplay THEME"},
        {"a player but no theme", {"pw-play"}, false, nullptr},
        {"a theme but no player", {}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory dir;
        const auto bin = dir.path() / "bin";
        const auto heard = dir.path() / "heard";
        std::filesystem::create_directories(bin);
        for (const char* player : c.players)
            writeFile(bin / player,
                      QByteArray("#!/bin/sh\necho \"") + player + " $*\" > '" + heard.string().c_str()
                          + ".part'\n/bin/mv '" + heard.string().c_str() + ".part' '" + heard.string().c_str() + "'\n",
                      true);
        const auto theme = dir.path() / "share" / "sounds" / "freedesktop" / "stereo" / "complete.oga";
        if (c.themeFile)
            writeFile(theme, "OggS", false);
        EnvironmentOverride path("PATH", QByteArray::fromStdString(bin.string()));
        EnvironmentOverride dataDirs("XDG_DATA_DIRS", QByteArray::fromStdString((dir.path() / "share").string()));
        EnvironmentOverride dataHome("XDG_DATA_HOME", QByteArray::fromStdString((dir.path() / "home").string()));

        EXPECT_EQ(playEventSound(QStringLiteral("complete"), QStringLiteral("Done")), c.heard != nullptr);
        if (!c.heard)
            continue;
        QFile file(QString::fromStdString(heard.string()));
        ASSERT_TRUE(testing::spinUntil([&] { return file.exists(); }));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QString expected = QString::fromUtf8(c.heard);
        expected.replace(QStringLiteral("THEME"), QString::fromStdString(theme.string()));
        EXPECT_EQ(QString::fromUtf8(file.readAll()).trimmed(), expected);
    }
}

} // namespace
} // namespace vardun
