#pragma once

// How the URL viewer styles a URL: the palette of the current appearance
// and font size, and the renderer that turns URL text into the shown text
// with a fresh random background behind each path segment and query key.
// Colours are drawn anew on every rendering, so nothing keeps a URL's
// colours from one rendering to the next.

#include "core/desktop/RandomColor.h"
#include "url_viewer/ParsedURL.h"
#include "foundation/widgets/Appearance.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace vardun {

struct URLPalette {
    QFont font;
    double lineSpacing = 0;
    QColor textColor;
    QColor highlightedTextColor;
    QColor selectionTextColor;
    RandomColorLuminosity highlightLuminosity = RandomColorLuminosity::dark;
    bool usesFilteredRandomHue = true;

    // The colours of the text follow the palette the window is drawn with.
    URLPalette(Appearance appearance, double fontSize, const QPalette& palette);
};

struct URLHighlight {
    URLTextRange range;
    QColor background;
    QColor foreground;
    bool operator==(const URLHighlight&) const = default;
};

// The shown text: the URL (sorted and decoded as asked) in `textColor`,
// with its highlights on top.
struct RenderedURL {
    QString text;
    QColor textColor;
    std::vector<URLHighlight> highlights;
    bool operator==(const RenderedURL&) const = default;

    // Replaces the document's content with the text, its colours, character
    // wrapping and the line spacing.
    void applyTo(QTextDocument& document, double lineSpacing) const;
};

// The hues a light highlight draws from: every hue but yellow, which
// does not read under white text.
const std::vector<RandomColorHue>& filteredRandomHues();

struct URLRenderer {
    URLPalette palette;
    bool isHighlightingEnabled = true;
    bool isQuerySortingEnabled = false;
    bool isPercentDecodingEnabled = false;
    std::shared_ptr<RandomColorGenerator> generator;
    // An index below the bound, each equally likely; tests replace it.
    std::function<int(int bound)> randomIndex;

    RenderedURL render(const QString& url) const;
};

} // namespace vardun
