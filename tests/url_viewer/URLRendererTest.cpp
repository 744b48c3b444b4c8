#include "url_viewer/URLRenderer.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <set>

namespace vardun {
namespace {

QPalette testPalette()
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    palette.setColor(QPalette::Text, QColor(230, 230, 230));
    return palette;
}

URLRenderer renderer(Appearance appearance, bool highlight, bool sort = false, bool decode = false)
{
    RandomColorConfig none;
    none.alpha = 1.0f;
    return URLRenderer {URLPalette(appearance, 20, testPalette()),    highlight, sort, decode,
                        std::make_shared<RandomColorGenerator>(none), {}};
}

QStringList highlightedPieces(const RenderedURL& rendered)
{
    QStringList out;
    for (const URLHighlight& h : rendered.highlights)
        out << rendered.text.mid(h.range.start, h.range.length);
    return out;
}

TEST(URLRendererTest, PaletteFollowsTheAppearance)
{
    const URLPalette light(Appearance::light, 20, testPalette());
    EXPECT_EQ(light.textColor, QColor(20, 20, 20));
    EXPECT_EQ(light.highlightedTextColor, QColor(Qt::white));
    EXPECT_EQ(light.selectionTextColor, QColor(Qt::black));
    EXPECT_EQ(light.highlightLuminosity, RandomColorLuminosity::dark);
    EXPECT_TRUE(light.usesFilteredRandomHue);
    EXPECT_DOUBLE_EQ(light.lineSpacing, 4.0);
    EXPECT_DOUBLE_EQ(light.font.pointSizeF(), 20.0);
    EXPECT_EQ(light.font.weight(), QFont::Medium);

    const URLPalette dark(Appearance::dark, 13, testPalette());
    EXPECT_EQ(dark.textColor, QColor(230, 230, 230));
    EXPECT_EQ(dark.highlightedTextColor, QColor(Qt::black));
    EXPECT_EQ(dark.selectionTextColor, QColor(Qt::white));
    EXPECT_EQ(dark.highlightLuminosity, RandomColorLuminosity::light);
    EXPECT_FALSE(dark.usesFilteredRandomHue);
    EXPECT_DOUBLE_EQ(dark.lineSpacing, 13 * 0.2);
}

TEST(URLRendererTest, SegmentsThenKeysEachGetAFreshColourInTheHighlightedTextColour)
{
    const QString url = QStringLiteral("https://example.com/api/items?b=2&=x&a=1&c#top");
    const RenderedURL rendered = renderer(Appearance::light, true).render(url);
    EXPECT_EQ(rendered.text, url);
    EXPECT_EQ(highlightedPieces(rendered), (QStringList {"api", "items", "b", "a", "c"}));
    std::set<QRgb> colours;
    for (const URLHighlight& h : rendered.highlights) {
        EXPECT_EQ(h.foreground, QColor(Qt::white));
        EXPECT_EQ(h.background.alpha(), 255);
        colours.insert(h.background.rgb());
    }
    EXPECT_GT(colours.size(), 1u);
}

TEST(URLRendererTest, SwitchesAndTextThatDoesNotParse)
{
    // Highlighting off: no backgrounds, sorting and decoding still apply.
    const RenderedURL plain =
        renderer(Appearance::dark, false, true, true).render(QStringLiteral("http://h/a%20b?z=1&y=%41"));
    EXPECT_EQ(plain.text, QStringLiteral("http://h/a b?y=A&z=1"));
    EXPECT_TRUE(plain.highlights.empty());
    EXPECT_EQ(plain.textColor, QColor(230, 230, 230));

    // Not a URL: shown unchanged, never highlighted.
    for (const QString& text : {QStringLiteral("*"), QStringLiteral("ws://h/a?b=1")}) {
        const RenderedURL rendered = renderer(Appearance::light, true, true, true).render(text);
        EXPECT_EQ(rendered.text, text);
        EXPECT_TRUE(rendered.highlights.empty());
    }
}

TEST(URLRendererTest, RenderingTwiceDrawsNewColours)
{
    const QString url = QStringLiteral("http://h/one/two/three/four?a=1&b=2&c=3");
    const URLRenderer r = renderer(Appearance::dark, true);
    EXPECT_NE(r.render(url).highlights, r.render(url).highlights);
}

TEST(URLRendererTest, LightHighlightsNeverAskForYellowAndEveryOtherHueIsPossible)
{
    const auto& hues = filteredRandomHues();
    EXPECT_EQ(hues.size(), 7u);
    EXPECT_EQ(std::count(hues.begin(), hues.end(), RandomColorHue::yellow), 0);

    // Every index the random source may give is used, and asked with the
    // hue the generator then reports.
    URLRenderer r = renderer(Appearance::light, true);
    std::vector<int> bounds;
    int next = 0;
    r.randomIndex = [&](int bound) {
        bounds.push_back(bound);
        return next++ % bound;
    };
    std::set<RandomColorHue> asked;
    for (int i = 0; i < 7; ++i) {
        r.render(QStringLiteral("http://h/a"));
        asked.insert(*r.generator->config().hue);
        EXPECT_EQ(r.generator->config().luminosity, RandomColorLuminosity::dark);
    }
    EXPECT_EQ(asked.size(), 7u);
    EXPECT_EQ(asked.count(RandomColorHue::yellow), 0u);
    EXPECT_EQ(bounds, std::vector<int>(7, 7));

    // Dark: no hue asked, the generator chooses.
    URLRenderer dark = renderer(Appearance::dark, true);
    dark.render(QStringLiteral("http://h/a"));
    EXPECT_FALSE(dark.generator->config().hue.has_value());
    EXPECT_EQ(dark.generator->config().luminosity, RandomColorLuminosity::light);
}

TEST(URLRendererTest, DocumentHoldsExactlyTheShownTextWithItsColours)
{
    const RenderedURL rendered =
        renderer(Appearance::light, true, true, true).render(QStringLiteral("http://h/x%20y?b=1&a=2"));
    QTextDocument document;
    document.setPlainText(QStringLiteral("old"));
    rendered.applyTo(document, 4);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("http://h/x y?a=2&b=1"));
    ASSERT_EQ(rendered.highlights.size(), 3u);
    for (const URLHighlight& h : rendered.highlights) {
        QTextCursor cursor(&document);
        cursor.setPosition(static_cast<int>(h.range.start) + 1);
        EXPECT_EQ(cursor.charFormat().background().color(), h.background);
        EXPECT_EQ(cursor.charFormat().foreground().color(), h.foreground);
    }
    QTextCursor scheme(&document);
    scheme.setPosition(2);
    EXPECT_EQ(scheme.charFormat().foreground().color(), rendered.textColor);
    EXPECT_EQ(scheme.charFormat().background().style(), Qt::NoBrush);
    EXPECT_EQ(document.defaultTextOption().wrapMode(), QTextOption::WrapAnywhere);
}

} // namespace
} // namespace vardun
