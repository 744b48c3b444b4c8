#include "find/InspectorFormatWatchers.h"

#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/TextMetrics.h"

#include <QApplication>
#include <QFontDatabase>
#include <QJsonValue>

#include <algorithm>
#include <cmath>

namespace vardun {

EditorFormatDefautlsWatcher::EditorFormatDefautlsWatcher(SeparatedOptionKeys separatedOptionKeys)
    : separatedOptionKeys_(std::move(separatedOptionKeys))
{
    for (const auto option :
         {SeparatedOption::wrapLines, SeparatedOption::showIndentGuides, SeparatedOption::showInvisibles}) {
        const auto found = separatedOptionKeys_.find(option);
        if (found == separatedOptionKeys_.end() || !found->second)
            qFatal("EditorFormatDefautlsWatcher: a separated option has no settings key");
    }
    font_ = Keys::viewerFont().get();
    fontSize_ = Keys::viewerFontSize().get().intValue;
    indentStyle_ = Keys::viewerIndentStyle().get();
    tabWidth_ = Keys::viewerTabWidth().get().intValue;
    indentWidth_ = Keys::viewerIndentWidth().get().intValue;
    scrollBeyondLastLine_ = Keys::viewerScrollBeyondLastLine().get();
    wrapLines_ = separatedKey(SeparatedOption::wrapLines).get();
    showIndentGuides_ = separatedKey(SeparatedOption::showIndentGuides).get();
    showInvisibles_ = separatedKey(SeparatedOption::showInvisibles).get();
}

const SettingsKey<bool>& EditorFormatDefautlsWatcher::separatedKey(SeparatedOption option) const
{
    return *separatedOptionKeys_.at(option);
}

void EditorFormatDefautlsWatcher::startObserving()
{
    observation_.reset();
    observation_.emplace(
        observeKeys([this] { reloadFromDefaults(); }, false, Keys::viewerFont(), Keys::viewerFontSize(),
                    Keys::viewerIndentStyle(), Keys::viewerTabWidth(), Keys::viewerIndentWidth(),
                    Keys::viewerScrollBeyondLastLine(), separatedKey(SeparatedOption::wrapLines),
                    separatedKey(SeparatedOption::showIndentGuides), separatedKey(SeparatedOption::showInvisibles)));
}

template <class T>
void EditorFormatDefautlsWatcher::assign(T& field, const T& value, std::optional<EditorFormatChangeKind> change)
{
    if (field == value)
        return;
    field = value;
    if (change)
        changes_.send(*change);
}

void EditorFormatDefautlsWatcher::reloadFromDefaults()
{
    using Kind = EditorFormatChangeKind;
    assign(font_, Keys::viewerFont().get(), Kind::editor);
    assign(fontSize_, Keys::viewerFontSize().get().intValue, Kind::editor);
    // Assigned before the widths, which read it.
    assign(indentStyle_, Keys::viewerIndentStyle().get(), Kind::prettyPrint);
    assign(tabWidth_, Keys::viewerTabWidth().get().intValue,
           indentStyle_ == IndentStyle::tab ? std::optional(Kind::editor) : std::nullopt);
    assign(indentWidth_, Keys::viewerIndentWidth().get().intValue,
           indentStyle_ == IndentStyle::space ? std::optional(Kind::prettyPrint) : std::nullopt);
    assign(scrollBeyondLastLine_, Keys::viewerScrollBeyondLastLine().get(), Kind::editor);
    assign(wrapLines_, separatedKey(SeparatedOption::wrapLines).get(), Kind::editor);
    assign(showIndentGuides_, separatedKey(SeparatedOption::showIndentGuides).get(), Kind::editor);
    assign(showInvisibles_, separatedKey(SeparatedOption::showInvisibles).get(), Kind::editor);
}

TextFormattingOptions EditorFormatDefautlsWatcher::textFormattingOptions() const
{
    return TextFormattingOptions {indentStyle_ == IndentStyle::tab, indentWidth_, 120};
}

QString EditorFormatDefautlsWatcher::fontFamily() const
{
    return monospaceFontList(font_);
}

QJsonObject EditorFormatDefautlsWatcher::editorOptions() const
{
    return QJsonObject {
        {QStringLiteral("fontFamily"), fontFamily()},
        {QStringLiteral("fontSize"), qint64(fontSize_)},
        {QStringLiteral("tabSize"), qint64(tabWidth_)},
        {QStringLiteral("scrollBeyondLastLine"), scrollBeyondLastLine_},
        {QStringLiteral("wordWrap"), wrapLines_},
        {QStringLiteral("guides"), QJsonObject {{QStringLiteral("indentation"), showIndentGuides_}}},
        {QStringLiteral("renderWhitespace"), showInvisibles_ ? QStringLiteral("all") : QStringLiteral("selection")},
    };
}

namespace inspector {

ListFontOptionsWatcher::ListFontOptionsWatcher()
    : tableFontSize_(Keys::tableFontSize().get()), useMonospacedFont_(Keys::useMonospacedFont().get())
{
}

void ListFontOptionsWatcher::startObserving()
{
    observation_.reset();
    observation_.emplace(
        observeKeys([this] { reloadFromDefaults(); }, false, Keys::tableFontSize(), Keys::useMonospacedFont()));
}

void ListFontOptionsWatcher::reloadFromDefaults()
{
    const FontSize size = Keys::tableFontSize().get();
    if (!(size == tableFontSize_)) {
        tableFontSize_ = size;
        changes_.send(std::monostate {});
    }
    const bool monospaced = Keys::useMonospacedFont().get();
    if (monospaced != useMonospacedFont_) {
        useMonospacedFont_ = monospaced;
        changes_.send(std::monostate {});
    }
}

namespace {

QFont tableFont(qint64 size, bool monospaced, QFont::Weight weight)
{
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QApplication::font();
    // In pixels, as the flow table reads the same setting: points would draw
    // the inspectors' tables a third larger than the flows above them.
    font.setPixelSize(int(size));
    font.setWeight(weight);
    return font;
}

} // namespace

QFont ListFontOptionsWatcher::font(QFont::Weight weight) const
{
    return tableFont(tableFontSize_.intValue, useMonospacedFont_, weight);
}

QFont ListFontOptionsWatcher::monospacedFont(QFont::Weight weight) const
{
    return tableFont(tableFontSize_.intValue, true, weight);
}

double ListFontOptionsWatcher::lineHeight(QFont::Weight weight) const
{
    const QString zero = QStringLiteral("0");
    const double system = std::ceil(labelSize(zero, tableFont(tableFontSize_.intValue, false, weight)).height());
    const double monospaced = std::ceil(labelSize(zero, tableFont(tableFontSize_.intValue, true, weight)).height());
    return std::max(system, monospaced);
}

} // namespace inspector

} // namespace vardun
