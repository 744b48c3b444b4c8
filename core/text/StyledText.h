#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace vardun {

// Font size and spacing of the styled renderings.
struct FontOptions {
    int fontSize = 13; // points
    bool isMonospaced = false;
    bool operator==(const FontOptions&) const = default;
};

enum class StyledFontWeight { regular, medium };

// Named colours the window layer maps to its palette.
inline const QString kPathSlashColor = QStringLiteral("PathSlash");
inline const QString kSecondaryLabelColor = QStringLiteral("secondaryLabel");

struct StyledAttributes {
    struct Font {
        int size = 13;
        bool monospaced = false;
        StyledFontWeight weight = StyledFontWeight::regular;
        bool operator==(const Font&) const = default;
    };
    std::optional<Font> font;
    std::optional<QString> color;
    std::optional<double> kern; // extra points after the character
    bool truncatesTail = false; // the paragraph truncates at its tail
    bool operator==(const StyledAttributes&) const = default;
};

// Text with attributes over ranges of UTF-16 code units: the toolkit-free
// form of an attributed string, kept as runs so a long list of them stays
// small. Ranges outside the text are clipped.
class StyledText {
public:
    struct Run {
        int start = 0;
        int length = 0;
        StyledAttributes attributes;

        friend bool operator==(const Run&, const Run&) = default;
    };

    StyledText() = default;
    explicit StyledText(QString text);
    // The runs as given: in order, covering the text, neighbours unlike (as
    // the setters leave them). A rendering made this way in one pass spares
    // the setters' split and merge per change.
    StyledText(QString text, std::vector<Run> runs) : text_(std::move(text)), runs_(std::move(runs)) {}

    const QString& text() const { return text_; }
    bool isEmpty() const { return text_.isEmpty(); }
    const std::vector<Run>& runs() const { return runs_; }
    StyledAttributes attributesAt(int index) const;

    void setFont(int start, int length, StyledAttributes::Font font);
    void setColor(int start, int length, const QString& color);
    void setKern(int start, int length, double kern);
    void setTruncatesTail(int start, int length);

private:
    template <class F>
    void apply(int start, int length, F&& change);
    void splitAt(int index);
    void mergeRuns();

    QString text_;
    std::vector<Run> runs_;
};

} // namespace vardun
