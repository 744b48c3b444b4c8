// Every image the windows ask for by name, found in the source tree, must
// draw something: a bundled file or an icon of the (fallback) theme. The
// names are where the code passes them: a call's argument, or a table the
// code looks its names up in.

#include "foundation/widgets/Images.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <map>
#include <set>

namespace vardun {
namespace {

enum class ImageLookup { asset, symbol, assetOrSymbol, theme };

struct NamedImageUse {
    QString name;
    ImageLookup lookup;
    QString where; // file:line
};

// A call whose argument `argument` (from 0) names an image.
struct ImageCallRule {
    const char* callee;
    int argument;
    ImageLookup lookup;
};

constexpr ImageCallRule kImageCallRules[] = {
    {"namedImage", 0, ImageLookup::asset},
    {"symbolImage", 0, ImageLookup::symbol},
    {"MenuItemImage::asset", 0, ImageLookup::asset},
    {"MenuItemImage::symbol", 0, ImageLookup::symbol},
    {"StatusRowIcon::asset", 0, ImageLookup::asset},
    {"StatusRowIcon::system", 0, ImageLookup::symbol},
    {"symbol", 0, ImageLookup::symbol}, // the status panel's helper
    {"SidebarSymbolIconRenderer", 0, ImageLookup::symbol},
    {"LegacySidebarIcon::symbol", 0, ImageLookup::symbol},
    {"SessionTabPlaceholderView", 0, ImageLookup::symbol},
    {"symbolButton", 0, ImageLookup::symbol},
    {"standardIcon", 0, ImageLookup::symbol}, // the find bars' helpers
    {"makeAccessoryButton", 0, ImageLookup::assetOrSymbol},
    {"imageOrNone", 0, ImageLookup::asset},
    {"setToolbarImage", 1, ImageLookup::asset},
    {"plainItem", 2, ImageLookup::asset},
    {"addToggle", 2, ImageLookup::asset},
    {"QIcon::fromTheme", 0, ImageLookup::theme},
};

// Names kept in tables: every string literal in each match of `pattern` in
// `file` is a name.
struct ImageTableRule {
    const char* file;
    const char* pattern;
    ImageLookup lookup;
};

constexpr ImageTableRule kImageTableRules[] = {
    {"ui_common/FindBarSearchField.cpp", R"(SegmentInfo \{"\w+")", ImageLookup::asset},
    {"inspectors/structured/JSONNodePaths.cpp", R"(return \{"\w+")", ImageLookup::asset},
    {"flow_list/model/FlowListCellContents.cpp", R"(return QStringLiteral\("FlowIcon\w*"\))", ImageLookup::asset},
    {"inspector_views/ActionBarSearchField.cpp", R"(filled \? QStringLiteral\("\w+"\) : QStringLiteral\("\w+"\))",
     ImageLookup::asset},
    {"ui_common/SidebarIconRenderers.cpp", R"(kLineSymbolNames \{[^}]*\})", ImageLookup::symbol},
    {"core/flows/ClientApplication.h", R"(namespace ApplicationIconName \{[^}]*\})", ImageLookup::asset},
    {"find/TextFindBarController.cpp", R"(\{"[\w-]+", QStyle::)", ImageLookup::symbol},
    {"search_bar/SearchBarQuerySyntaxWindow.cpp", R"(, "[\w-]+", QStyle::)", ImageLookup::symbol},
    {"filtering/FilterRule.h", R"(symbolName_ = QStringLiteral\("[\w.]+"\))", ImageLookup::symbol},
    {"hosting/SessionWindowCommands.cpp", R"(QString symbol = [^;]*;)", ImageLookup::symbol},
    {"rules_window/model/RulesItems.h", R"(namespace RulesItemImages \{[^}]*\})", ImageLookup::asset},
    {"filter_editor/FilterIconControls.cpp", R"(std::vector<QString> names \{[^}]*\})", ImageLookup::symbol},
    {"settings/SettingsManager.cpp", R"(return QStringLiteral\("[\w-]+-symbolic"\))", ImageLookup::symbol},
};

const QRegularExpression& stringLiteral()
{
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\\n]|\\.)*)")re"));
    return literal;
}

QStringList literalsIn(QStringView text)
{
    QStringList found;
    for (auto match = stringLiteral().globalMatch(text); match.hasNext();)
        found.append(match.next().captured(1));
    return found;
}

int lineAt(const QString& text, qsizetype offset)
{
    return static_cast<int>(text.left(offset).count(QLatin1Char('\n'))) + 1;
}

// The top-level arguments of the call whose "(" is at `open`, as text.
QStringList callArguments(const QString& text, qsizetype open)
{
    QStringList arguments;
    int depth = 0;
    qsizetype start = open + 1;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"' || c == u'\'') { // skip the literal
            for (++i; i < text.size() && text[i] != c; ++i)
                if (text[i] == u'\\')
                    ++i;
        } else if (c == u'(' || c == u'[' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u']' || c == u'}') {
            if (--depth == 0) {
                arguments.append(text.mid(start, i - start));
                return arguments;
            }
        } else if (c == u',' && depth == 1) {
            arguments.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return {};
}

QStringList sourceFiles(const QString& root)
{
    QStringList files;
    for (const char* folder : {"app", "core", "detached_inspector", "editor", "filtering", "find", "flow_list",
                               "foundation", "hex_view", "hosting", "info_bar", "inspector_views", "inspectors",
                               "search_bar", "session_window", "sessions", "status_panel", "ui_common", "url_viewer"}) {
        QDirIterator it(root + QLatin1Char('/') + QLatin1String(folder),
                        {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
    }
    return files;
}

QString readSource(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct ImageScan {
    std::vector<NamedImageUse> uses;
    std::map<std::string, int> namesPerTable;
};

ImageScan scanSourceTree(const QString& root)
{
    ImageScan scan;
    std::vector<std::pair<QString, QString>> sources;
    for (const QString& path : sourceFiles(root))
        sources.emplace_back(path, readSource(path));
    for (const ImageCallRule& rule : kImageCallRules) {
        // The callee alone, not the end of a longer name or a member's.
        const QRegularExpression call(
            QStringLiteral(R"((?<![\w:.>~])%1\s*\()").arg(QRegularExpression::escape(QLatin1String(rule.callee))));
        for (const auto& [path, text] : sources) {
            for (auto match = call.globalMatch(text); match.hasNext();) {
                const auto found = match.next();
                const QStringList arguments = callArguments(text, found.capturedEnd() - 1);
                if (rule.argument >= arguments.size())
                    continue;
                const QString where = QDir(root).relativeFilePath(path) + QLatin1Char(':')
                                      + QString::number(lineAt(text, found.capturedStart()));
                for (const QString& name : literalsIn(arguments[rule.argument]))
                    scan.uses.push_back({name, rule.lookup, where});
            }
        }
    }
    for (const ImageTableRule& rule : kImageTableRules) {
        const QString text = readSource(root + QLatin1Char('/') + QLatin1String(rule.file));
        int& count = scan.namesPerTable[rule.file];
        const QRegularExpression table(QLatin1String(rule.pattern));
        for (auto match = table.globalMatch(text); match.hasNext();) {
            const auto found = match.next();
            const QString where = QLatin1String(rule.file) + QLatin1Char(':')
                                  + QString::number(lineAt(text, found.capturedStart()));
            for (const QString& name : literalsIn(found.capturedView()))
                scan.uses.push_back({name, rule.lookup, where});
            count += static_cast<int>(literalsIn(found.capturedView()).size());
        }
    }
    return scan;
}

// Whether the icon draws at least one pixel at 16 × 16.
bool drawsSomething(const QIcon& icon)
{
    const QImage image = icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

std::optional<QIcon> resolved(const NamedImageUse& use)
{
    switch (use.lookup) {
    case ImageLookup::asset:
        if (auto image = namedImage(use.name, {}))
            return image->icon;
        return std::nullopt;
    case ImageLookup::symbol:
        if (auto image = symbolImage(use.name))
            return image->icon;
        return std::nullopt;
    case ImageLookup::assetOrSymbol:
        if (auto image = namedImage(use.name, {}))
            return image->icon;
        if (auto image = symbolImage(use.name))
            return image->icon;
        return std::nullopt;
    case ImageLookup::theme:
        if (QIcon::hasThemeIcon(use.name))
            return QIcon::fromTheme(use.name);
        return std::nullopt;
    }
    return std::nullopt;
}

class ImageNamesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { scan_ = scanSourceTree(QString::fromStdString(testing::sourceRoot().string())); }
    static inline ImageScan scan_;
};

TEST_F(ImageNamesTest, EveryTableStillHoldsNames)
{
    // A table rule that finds nothing has lost track of code that moved.
    for (const auto& [file, count] : scan_.namesPerTable)
        EXPECT_GT(count, 0) << file;
    EXPECT_GT(scan_.uses.size(), 80u);
}

TEST_F(ImageNamesTest, EveryNameTheCodeUsesDrawsAnImage)
{
    for (const NamedImageUse& use : scan_.uses) {
        const std::optional<QIcon> icon = resolved(use);
        if (!icon) {
            ADD_FAILURE() << use.name.toStdString() << " (" << use.where.toStdString() << ") resolves to nothing";
            continue;
        }
        EXPECT_TRUE(drawsSomething(*icon))
            << use.name.toStdString() << " (" << use.where.toStdString() << ") draws nothing";
    }
}

TEST_F(ImageNamesTest, EveryNameIsInTheImagesTable)
{
    const QString table = readSource(QString::fromStdString((testing::sourceRoot() / "docs/images.md").string()));
    ASSERT_FALSE(table.isEmpty());
    std::set<QString> missing;
    for (const NamedImageUse& use : scan_.uses)
        if (!table.contains(QLatin1Char('`') + use.name + QLatin1Char('`')))
            missing.insert(use.name);
    for (const QString& name : missing)
        ADD_FAILURE() << name.toStdString() << " is missing from docs/images.md";
}

TEST(BundledImagesTest, EveryBundledFileDrawsAndSymbolsTakeTheirColour)
{
    // Every file of the bundle loads: a broken SVG shows nothing.
    int files = 0;
    for (const char* folder : {"images", "symbols"}) {
        const QDir dir(QStringLiteral(":/") + QLatin1String(folder));
        for (const QString& file : dir.entryList(QDir::Files)) {
            const QString name = file.chopped(4);
            const auto image = QLatin1String(folder) == QLatin1String("images") ? namedImage(name, {})
                                                                                : symbolImage(name);
            ASSERT_TRUE(image) << file.toStdString();
            EXPECT_TRUE(drawsSomething(image->icon)) << file.toStdString();
            ++files;
        }
    }
    EXPECT_GT(files, 50);

    // A template takes the palette's text colour; a colour image keeps its own.
    const auto star = symbolImage(QStringLiteral("star.fill"));
    ASSERT_TRUE(star);
    const QImage drawn = star->icon.pixmap(QSize(32, 32)).toImage();
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    EXPECT_EQ(drawn.pixelColor(16, 17).rgb(), text.rgb());
    const auto badge = namedImage(QStringLiteral("StructuredString"), {});
    ASSERT_TRUE(badge);
    EXPECT_NE(badge->icon.pixmap(QSize(32, 32)).toImage().pixelColor(4, 16).rgb(), text.rgb());
}

} // namespace
} // namespace vardun
