#include "url_viewer/URLRenderer.h"

#include <QFontDatabase>
#include <QRandomGenerator>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace vardun {

URLPalette::URLPalette(Appearance appearance, double fontSize, const QPalette& palette)
{
    const bool light = appearance == Appearance::light;
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(fontSize);
    font.setWeight(QFont::Medium);
    lineSpacing = 0.2 * fontSize;
    textColor = light ? palette.color(QPalette::WindowText) : palette.color(QPalette::Text);
    highlightedTextColor = light ? QColor(Qt::white) : QColor(Qt::black);
    selectionTextColor = light ? QColor(Qt::black) : QColor(Qt::white);
    highlightLuminosity = light ? RandomColorLuminosity::dark : RandomColorLuminosity::light;
    usesFilteredRandomHue = light;
}

const std::vector<RandomColorHue>& filteredRandomHues()
{
    static const std::vector<RandomColorHue> hues = [] {
        std::vector<RandomColorHue> all(allRandomColorHues().begin(), allRandomColorHues().end());
        std::erase(all, RandomColorHue::yellow);
        return all;
    }();
    return hues;
}

RenderedURL URLRenderer::render(const QString& url) const
{
    const auto parsed = ParsedURL::parse(url, isQuerySortingEnabled, isPercentDecodingEnabled);
    RenderedURL result;
    result.text = parsed ? parsed->url : url;
    result.textColor = palette.textColor;
    if (!isHighlightingEnabled || !parsed || !generator)
        return result;

    const auto& hues = filteredRandomHues();
    const int count = static_cast<int>(hues.size());
    const auto pick = [this, count] {
        const int index = randomIndex ? randomIndex(count)
                                      : static_cast<int>(QRandomGenerator::global()->bounded(count));
        return std::clamp(index, 0, count - 1);
    };
    const auto highlight = [&](const URLTextRange& range) {
        if (range.start < 0 || range.length < 0 || range.end() > result.text.size())
            return;
        RandomColorConfig config;
        if (palette.usesFilteredRandomHue)
            config.hue = hues[static_cast<size_t>(pick())];
        config.luminosity = palette.highlightLuminosity;
        config.alpha = 1.0f;
        generator->applyConfig(config);
        const RGBAColor rgba = generator->nextRGBA();
        result.highlights.push_back(
            {range, QColor(rgba.red, rgba.green, rgba.blue, rgba.alpha), palette.highlightedTextColor});
    };
    for (const URLTextRange& range : parsed->pathSegmentRanges)
        highlight(range);
    for (const URLTextRange& range : parsed->queryKeyRanges)
        highlight(range);
    return result;
}

void RenderedURL::applyTo(QTextDocument& document, double lineSpacing) const
{
    document.clear();
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAnywhere);
    document.setDefaultTextOption(option);

    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    QTextBlockFormat block;
    block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    QTextCharFormat base;
    base.setForeground(textColor);
    cursor.insertText(text, base);
    for (const URLHighlight& highlight : highlights) {
        QTextCursor range(&document);
        range.setPosition(static_cast<int>(highlight.range.start));
        range.setPosition(static_cast<int>(highlight.range.end()), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setBackground(highlight.background);
        format.setForeground(highlight.foreground);
        range.mergeCharFormat(format);
    }
    cursor.endEditBlock();
}

} // namespace vardun
