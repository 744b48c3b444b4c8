#include "StyledURLBuilder.h"

#include "core/flows/RequestURL.h"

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

StyledText BaseStyledBuilder::baseRendering(const QString& text, const FontOptions& options)
{
    StyledText styled(text);
    const int length = static_cast<int>(text.size());
    styled.setFont(0, length, fontFor(options, StyledFontWeight::regular));
    styled.setTruncatesTail(0, length);
    return styled;
}

void BaseStyledBuilder::stylePathAndQuery(StyledText& styled, const QString& path, int offset,
                                          const FontOptions& options)
{
    if (path.isEmpty())
        return;
    const double h = kern(options);
    const qsizetype question = path.indexOf(u'?');
    const qsizetype pathEnd = question < 0 ? path.size() : question;
    for (qsizetype o = 0; o < pathEnd; ++o) {
        if (path[o] != u'/')
            continue;
        const int index = offset + static_cast<int>(o);
        styled.setColor(index, 1, kPathSlashColor);
        styled.setFont(index, 1, fontFor(options, StyledFontWeight::medium));
        styled.setKern(index, 1, h);
        // Space on both sides of the slash, unless it opens the text.
        if (index > 0)
            styled.setKern(index - 1, 1, h);
    }
    if (question >= 0) {
        const int index = offset + static_cast<int>(question);
        if (question > 0)
            styled.setKern(index - 1, 1, h);
        styled.setColor(index, static_cast<int>(path.size() - question), kSecondaryLabelColor);
    }
}

StyledText StyledURLBuilder::buildAttributedString(const FontOptions& fontOptions)
{
    auto url = this->url();
    if (!url)
        return {};
    const QString& text = url->string();

    // The authority starts past "scheme://". A scheme that is not followed
    // by "//" (or a text shorter than that) searches from the start.
    int authority = 0;
    bool schemeSeparator = false;
    if (url->hasScheme()) {
        const ostra_str_ref scheme = ostra_uri_scheme(url->rawValue());
        if (scheme.ptr && scheme.len > 0) {
            const int start = static_cast<int>(QString::fromUtf8(scheme.ptr, static_cast<qsizetype>(scheme.len)).size())
                              + 3;
            if (start <= text.size() && text.mid(start - 3, 3) == QStringLiteral("://")) {
                authority = start;
                schemeSeparator = true;
            }
        }
    }
    const qsizetype slash = text.indexOf(u'/', authority);
    const QString path = slash < 0 ? QString() : text.mid(slash);

    StyledText styled = baseRendering(text, fontOptions);
    if (schemeSeparator)
        styled.setKern(authority - 1, 1, kern(fontOptions));
    stylePathAndQuery(styled, path, static_cast<int>(slash), fontOptions);
    return styled;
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
    StyledText styled = baseRendering(text, fontOptions);
    stylePathAndQuery(styled, text, 0, fontOptions);
    return styled;
}

} // namespace vardun
