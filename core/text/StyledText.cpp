#include "StyledText.h"

#include <algorithm>

namespace vardun {

StyledText::StyledText(QString text) : text_(std::move(text))
{
    if (!text_.isEmpty())
        runs_.push_back(Run {0, static_cast<int>(text_.size()), {}});
}

StyledAttributes StyledText::attributesAt(int index) const
{
    for (const Run& run : runs_)
        if (index >= run.start && index < run.start + run.length)
            return run.attributes;
    return {};
}

void StyledText::splitAt(int index)
{
    for (size_t i = 0; i < runs_.size(); ++i) {
        Run& run = runs_[i];
        if (index > run.start && index < run.start + run.length) {
            Run tail {index, run.start + run.length - index, run.attributes};
            run.length = index - run.start;
            runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
            return;
        }
    }
}

void StyledText::mergeRuns()
{
    std::vector<Run> merged;
    for (Run& run : runs_) {
        if (!merged.empty() && merged.back().attributes == run.attributes)
            merged.back().length += run.length;
        else
            merged.push_back(std::move(run));
    }
    runs_ = std::move(merged);
}

template <class F>
void StyledText::apply(int start, int length, F&& change)
{
    const int size = static_cast<int>(text_.size());
    const int from = std::clamp(start, 0, size);
    const int to = std::clamp(start + std::max(length, 0), 0, size);
    if (from >= to)
        return;
    splitAt(from);
    splitAt(to);
    for (Run& run : runs_)
        if (run.start >= from && run.start + run.length <= to)
            change(run.attributes);
    mergeRuns();
}

void StyledText::setFont(int start, int length, StyledAttributes::Font font)
{
    apply(start, length, [&](StyledAttributes& a) { a.font = font; });
}

void StyledText::setColor(int start, int length, const QString& color)
{
    apply(start, length, [&](StyledAttributes& a) { a.color = color; });
}

void StyledText::setKern(int start, int length, double kern)
{
    apply(start, length, [&](StyledAttributes& a) { a.kern = kern; });
}

void StyledText::setTruncatesTail(int start, int length)
{
    apply(start, length, [&](StyledAttributes& a) { a.truncatesTail = true; });
}

} // namespace vardun
