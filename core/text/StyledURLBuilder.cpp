#include "StyledURLBuilder.h"

#include "core/flows/RequestURL.h"

#include <QVarLengthArray>

#include <algorithm>

namespace vardun {

namespace {

StyledAttributes::Font fontFor(const FontOptions& options, StyledFontWeight weight)
{
    return StyledAttributes::Font {options.fontSize, options.isMonospaced, weight};
}

} // namespace

const StyledText& BaseStyledBuilder::attributedString(const FontOptions& fontOptions)
{
    if (!styleOptions_ || *styleOptions_ != fontOptions) {
        cached_ = buildAttributedString(fontOptions);
        styleOptions_ = fontOptions;
    }
    static const StyledText empty;
    return cached_ ? *cached_ : empty;
}

double BaseStyledBuilder::kern(const FontOptions& options)
{
    const double base = options.isMonospaced ? 1.0 : 2.0;
    const double step = options.isMonospaced ? 0.1 : 0.25;
    return base + step * std::max(0, options.fontSize - 11);
}

StyledText BaseStyledBuilder::rendering(const QString& text, qsizetype pathStart, qsizetype kernedAt,
                                        const FontOptions& options)
{
    const qsizetype length = text.size();
    if (length == 0)
        return StyledText(text);
    // What each character carries, then a run wherever that changes: a
    // URL's runs made at once, where a setter per slash split and merged
    // them (an allocation each) for every row.
    enum Mark : uint8_t { slash = 1, dimmed = 2, kerned = 4 };
    QVarLengthArray<uint8_t, 256> marks(length, 0);
    if (kernedAt >= 0 && kernedAt < length)
        marks[kernedAt] |= kerned;
    if (pathStart >= 0 && pathStart < length) {
        const qsizetype question = text.indexOf(u'?', pathStart);
        const qsizetype pathEnd = question < 0 ? length : question;
        for (qsizetype i = pathStart; i < pathEnd; ++i) {
            if (text[i] != u'/')
                continue;
            marks[i] |= slash | kerned;
            // Space on both sides of the slash, unless it opens the text.
            if (i > 0)
                marks[i - 1] |= kerned;
        }
        if (question >= 0) {
            if (question > pathStart)
                marks[question - 1] |= kerned;
            for (qsizetype i = question; i < length; ++i)
                marks[i] |= dimmed;
        }
    }
    size_t runCount = 1;
    for (qsizetype i = 1; i < length; ++i)
        runCount += marks[i] != marks[i - 1] ? 1 : 0;
    std::vector<StyledText::Run> runs;
    runs.reserve(runCount);
    const double h = kern(options);
    for (qsizetype start = 0; start < length;) {
        const uint8_t mark = marks[start];
        qsizetype end = start + 1;
        while (end < length && marks[end] == mark)
            ++end;
        StyledAttributes attributes;
        attributes.font = fontFor(options, mark & slash ? StyledFontWeight::medium : StyledFontWeight::regular);
        if (mark & slash)
            attributes.color = kPathSlashColor;
        else if (mark & dimmed)
            attributes.color = kSecondaryLabelColor;
        if (mark & kerned)
            attributes.kern = h;
        attributes.truncatesTail = true;
        runs.push_back({static_cast<int>(start), static_cast<int>(end - start), std::move(attributes)});
        start = end;
    }
    return StyledText(text, std::move(runs));
}

StyledText StyledURLBuilder::buildAttributedString(const FontOptions& fontOptions)
{
    auto url = this->url();
    if (!url)
        return {};
    const QString& text = url->string();

    // The authority starts past "scheme://". A scheme that is not followed
    // by "//" (or a text shorter than that) searches from the start.
    qsizetype authority = 0;
    bool schemeSeparator = false;
    if (url->hasScheme()) {
        const ostra_str_ref scheme = ostra_uri_scheme(url->rawValue());
        if (scheme.ptr && scheme.len > 0) {
            const auto bytes = static_cast<qsizetype>(scheme.len);
            // A scheme is ASCII (one UTF-16 unit a byte) but for a text
            // that breaks the grammar.
            const bool ascii = std::all_of(scheme.ptr, scheme.ptr + bytes,
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            const qsizetype start = (ascii ? bytes : QString::fromUtf8(scheme.ptr, bytes).size()) + 3;
            if (start <= text.size() && QStringView(text).sliced(start - 3, 3) == u"://") {
                authority = start;
                schemeSeparator = true;
            }
        }
    }
    return rendering(text, text.indexOf(u'/', authority), schemeSeparator ? authority - 1 : -1, fontOptions);
}

StyledText StyledPathAndQueryBuilder::buildAttributedString(const FontOptions& fontOptions)
{
    auto url = this->url();
    if (!url)
        return {};
    const ostra_str_ref pathAndQuery = ostra_uri_path_and_query(url->rawValue());
    const QString text = pathAndQuery.ptr
                             ? QString::fromUtf8(pathAndQuery.ptr, static_cast<qsizetype>(pathAndQuery.len))
                             : QString();
    return rendering(text, 0, -1, fontOptions);
}

} // namespace vardun
