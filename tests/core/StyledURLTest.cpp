#include "core/flows/RequestURL.h"
#include "core/text/StyledURLBuilder.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>

namespace vardun {
namespace {

std::shared_ptr<RequestURL> parsed(std::string_view text)
{
    ostra_error* err = nullptr;
    ostra_uri* uri = ostra_uri_parse(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &err);
    EXPECT_EQ(err, nullptr) << text;
    ostra_error_free(err);
    return std::make_shared<RequestURL>(uri);
}

std::shared_ptr<RequestURL> connectTarget(std::string_view target)
{
    return std::make_shared<RequestURL>(ostra_uri_from_request_target(
        "CONNECT", reinterpret_cast<const uint8_t*>(target.data()), target.size(), nullptr, "http"));
}

// Indexes that carry kerning, a colour, or the medium weight.
struct Marks {
    std::vector<int> kerned;
    std::vector<int> slashes;
    std::vector<int> dimmed;
};

Marks marksOf(const StyledText& styled, double expectedKern)
{
    // Runs in order, covering the text, and no two neighbours alike: what
    // the painter's run-by-run layout and its cache's run comparison take.
    int covered = 0;
    for (size_t i = 0; i < styled.runs().size(); ++i) {
        const StyledText::Run& run = styled.runs()[i];
        EXPECT_EQ(run.start, covered) << i;
        EXPECT_GT(run.length, 0) << i;
        covered = run.start + run.length;
        if (i > 0)
            EXPECT_NE(run.attributes, styled.runs()[i - 1].attributes) << i;
    }
    EXPECT_EQ(covered, styled.text().size());
    Marks marks;
    for (int i = 0; i < styled.text().size(); ++i) {
        const StyledAttributes a = styled.attributesAt(i);
        EXPECT_TRUE(a.truncatesTail) << i;
        EXPECT_TRUE(a.font) << i;
        if (a.kern) {
            EXPECT_DOUBLE_EQ(*a.kern, expectedKern) << i;
            marks.kerned.push_back(i);
        }
        if (a.color == kPathSlashColor) {
            EXPECT_EQ(a.font->weight, StyledFontWeight::medium) << i;
            marks.slashes.push_back(i);
        } else if (a.font) {
            EXPECT_EQ(a.font->weight, StyledFontWeight::regular) << i;
        }
        if (a.color == kSecondaryLabelColor)
            marks.dimmed.push_back(i);
    }
    return marks;
}

using Indexes = std::vector<int>;

Indexes allUpTo(int end)
{
    Indexes all(static_cast<size_t>(end));
    std::iota(all.begin(), all.end(), 0);
    return all;
}

TEST(StyledURL, FullURLSetsOffSchemeSlashesAndQuery)
{
    const auto url = parsed("wss://host/a/b?x=1");
    const StyledText& styled = url->styledString(FontOptions {13, false});
    EXPECT_EQ(styled.text(), "wss://host/a/b?x=1");
    EXPECT_EQ(styled.attributesAt(0).font, (StyledAttributes::Font {13, false, StyledFontWeight::regular}));
    const Marks m = marksOf(styled, 2.5);
    EXPECT_EQ(m.kerned, (Indexes {5, 9, 10, 11, 12, 13}));
    EXPECT_EQ(m.slashes, (Indexes {10, 12}));
    EXPECT_EQ(m.dimmed, (Indexes {14, 15, 16, 17}));
}

TEST(StyledURL, TableOfShapes)
{
    struct Case {
        std::shared_ptr<RequestURL> url;
        bool pathOnly;
        FontOptions font;
        double kern;
        Indexes kerned;
        Indexes slashes;
        Indexes dimmed;
    };
    const Case cases[] = {
        // No slash after the authority: the query is not dimmed.
        {parsed("ws://host?x=1"), false, {13, false}, 2.5, {4}, {}, {}},
        // No scheme: no scheme kerning, and no path in "host:443".
        {connectTarget("host:443"), false, {13, true}, 1.2, {}, {}, {}},
        // Slashes inside the query stay plain.
        {parsed("/a?next=/b"), true, {13, true}, 1.2, {0, 1}, {0}, {2, 3, 4, 5, 6, 7, 8, 9}},
        // A lone "/" gets its colour and kerning, nothing before it.
        {parsed("http://h/"), true, {11, false}, 2.0, {0}, {0}, {}},
        // Small sizes get the base kerning.
        {parsed("http://h/"), false, {9, false}, 2.0, {6, 7, 8}, {8}, {}},
        {parsed("http://h/"), false, {10, true}, 1.0, {6, 7, 8}, {8}, {}},
        // Many slashes, doubled ones, one ending the path, and slashes in
        // the query and fragment, which stay plain.
        {parsed("https://h/a//b/c/?q=/x#f/g"),
         false,
         {13, false},
         2.5,
         {7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {9, 11, 12, 14, 16},
         {17, 18, 19, 20, 21, 22, 23, 24, 25}},
        {parsed("https://h/a//b/c/?q=/x"),
         true,
         {12, true},
         1.1,
         {0, 1, 2, 3, 4, 5, 6, 7},
         {0, 2, 3, 5, 7},
         {8, 9, 10, 11, 12}},
        // A query right after the authority's slash, a lone "?" ending it.
        {parsed("http://h/?"), false, {13, false}, 2.5, {6, 7, 8}, {8}, {9}},
        // More marks than the builder keeps on its stack.
        {parsed("http://h" + std::string(300, '/') + "?x"),
         true,
         {13, false},
         2.5,
         allUpTo(300),
         allUpTo(300),
         {300, 301}},
    };
    for (const auto& c : cases) {
        const StyledText& styled = c.pathOnly ? c.url->styledPathAndQuery(c.font) : c.url->styledString(c.font);
        SCOPED_TRACE(styled.text().toStdString());
        const Marks m = marksOf(styled, c.kern);
        EXPECT_EQ(m.kerned, c.kerned);
        EXPECT_EQ(m.slashes, c.slashes);
        EXPECT_EQ(m.dimmed, c.dimmed);
    }
}

TEST(StyledURL, CachedPerFontSettingAndEmptyOnceTheURLIsGone)
{
    auto url = parsed("https://h/a");
    const StyledText* first = &url->styledString(FontOptions {13, false});
    EXPECT_EQ(&url->styledString(FontOptions {13, false}), first);
    EXPECT_EQ(url->styledString(FontOptions {13, false}).text(), "https://h/a");
    const StyledText& mono = url->styledString(FontOptions {13, true});
    EXPECT_EQ(mono.attributesAt(0).font->monospaced, true);

    // The builder holds its URL weakly.
    StyledURLBuilder builder {std::weak_ptr<const RequestURL>(url)};
    EXPECT_EQ(builder.attributedString(FontOptions {12, false}).text(), "https://h/a");
    url.reset();
    EXPECT_EQ(builder.attributedString(FontOptions {12, false}).text(), "https://h/a"); // cached
    EXPECT_TRUE(builder.attributedString(FontOptions {14, false}).isEmpty());
}

TEST(StyledText, RunsSplitAndMerge)
{
    StyledText styled(QStringLiteral("abcdef"));
    styled.setKern(2, 2, 1.0);
    ASSERT_EQ(styled.runs().size(), 3u);
    styled.setKern(0, 2, 1.0);
    styled.setKern(4, 10, 1.0); // clipped at the end
    ASSERT_EQ(styled.runs().size(), 1u);
    EXPECT_EQ(styled.runs()[0].length, 6);
    styled.setColor(-3, 4, kPathSlashColor); // clipped at the start
    EXPECT_EQ(styled.attributesAt(0).color, kPathSlashColor);
    EXPECT_FALSE(styled.attributesAt(1).color);
    EXPECT_EQ(styled.attributesAt(6), StyledAttributes {});
}

} // namespace
} // namespace vardun
