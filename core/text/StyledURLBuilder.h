#pragma once

#include "core/text/StyledText.h"

#include <memory>
#include <optional>

namespace vardun {

class RequestURL;

// Renders a URL for the flow list and keeps the last rendering for the
// font setting it was made with. Holds the URL weakly: once the URL is gone
// it renders empty text. Main thread.
class BaseStyledBuilder {
public:
    explicit BaseStyledBuilder(std::weak_ptr<const RequestURL> url) : url_(std::move(url)) {}
    virtual ~BaseStyledBuilder() = default;

    const StyledText& attributedString(const FontOptions& fontOptions);

    const std::optional<FontOptions>& attributedStringStyleOptions() const { return styleOptions_; }

protected:
    virtual StyledText buildAttributedString(const FontOptions& fontOptions) = 0;
    std::shared_ptr<const RequestURL> url() const { return url_.lock(); }

    // Shared by both renderings: `text` in the regular font, truncated at
    // its tail; from `pathStart` (-1: no path) its slashes set off up to the
    // query, which is dimmed; `kernedAt` (-1: none) spaced after.
    static double kern(const FontOptions& options);
    static StyledText rendering(const QString& text, qsizetype pathStart, qsizetype kernedAt,
                                const FontOptions& options);

private:
    std::optional<FontOptions> styleOptions_;
    std::optional<StyledText> cached_;
    std::weak_ptr<const RequestURL> url_;
};

// The whole URL: scheme separator, path slashes and the dimmed query.
class StyledURLBuilder : public BaseStyledBuilder {
public:
    using BaseStyledBuilder::BaseStyledBuilder;

protected:
    StyledText buildAttributedString(const FontOptions& fontOptions) override;
};

// Only the path and query.
class StyledPathAndQueryBuilder : public BaseStyledBuilder {
public:
    using BaseStyledBuilder::BaseStyledBuilder;

protected:
    StyledText buildAttributedString(const FontOptions& fontOptions) override;
};

} // namespace vardun
