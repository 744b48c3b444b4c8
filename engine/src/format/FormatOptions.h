#pragma once

// The layout every pretty printer follows, after clamping the caller's
// record to what the printers honour.

#include "ostra.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace ostra {

struct FormatOptions {
    static constexpr uint32_t kMaxIndentWidth = 16;
    static constexpr uint32_t kMaxLineWidth = 10000;

    bool useTabs = false;
    uint32_t indentWidth = 2; // spaces per level; unused with tabs
    uint32_t lineWidth = 0;   // 0: no width to aim at

    static FormatOptions from(const ostra_formatting_options& record)
    {
        return FormatOptions {record.use_tabs, std::min(record.indent_width, kMaxIndentWidth),
                              std::min(record.line_width, kMaxLineWidth)};
    }

    // One level of indentation as text.
    std::string indentUnit() const { return useTabs ? std::string("\t") : std::string(indentWidth, ' '); }
};

} // namespace ostra
