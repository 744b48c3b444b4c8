#pragma once

// The layout every pretty printer follows, after clamping the caller's
// record to what the printers honour.

#include "ostra.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace ostra {

struct FormatOptions {
    static constexpr uint32_t kMaxIndentWidth = 16;
    static constexpr uint32_t kMaxLineWidth = 10000;
    // Indentation stops growing here: deeper levels line up with this one.
    // Past 64 levels nobody reads the indentation any more, and capping it
    // keeps a line's indentation under 1024 columns however deep the text
    // nests (parsers allow 512 levels).
    static constexpr size_t kMaxIndentLevels = 64;

    bool useTabs = false;
    uint32_t indentWidth = 2; // spaces per level; unused with tabs
    uint32_t lineWidth = 0;   // 0: no width to aim at

    static FormatOptions from(const ostra_formatting_options& record)
    {
        // The C caller may leave any byte in the bool; reading it as a C++
        // bool would be undefined unless it is 0 or 1.
        uint8_t useTabsByte = 0;
        static_assert(sizeof record.use_tabs == sizeof useTabsByte);
        std::memcpy(&useTabsByte, &record.use_tabs, sizeof useTabsByte);
        return FormatOptions {useTabsByte != 0, std::min(record.indent_width, kMaxIndentWidth),
                              std::min(record.line_width, kMaxLineWidth)};
    }

    // The indentation of `level`, capped at kMaxIndentLevels.
    void appendIndent(std::string& out, size_t level) const
    {
        level = std::min(level, kMaxIndentLevels);
        if (useTabs)
            out.append(level, '\t');
        else
            out.append(level * indentWidth, ' ');
    }
    // Its width in bytes (as appended) and in columns (a tab shows as one
    // indent width).
    size_t indentBytes(size_t level) const { return std::min(level, kMaxIndentLevels) * (useTabs ? 1 : indentWidth); }
    size_t indentColumns(size_t level) const { return std::min(level, kMaxIndentLevels) * indentWidth; }
};

} // namespace ostra
