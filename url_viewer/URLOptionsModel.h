#pragma once

// One URL viewer window's display options. Read from the keys once, when
// the window is made: windows do not follow each other's changes, a window
// opened later starts from what was stored last. Every assignment writes
// its key (also an unchanged value); `changed` is sent only for a change.

#include <QObject>

namespace vardun {

class URLOptionsModel final : public QObject {
    Q_OBJECT

public:
    static constexpr double minimumFontSize = 13;
    static constexpr double maximumFontSize = 36;

    explicit URLOptionsModel(QObject* parent = nullptr);

    bool isHighlightingEnabled() const { return highlighting_; }
    double fontSize() const { return fontSize_; }
    bool isFloatingWindowEnabled() const { return floatingWindow_; }
    bool isQuerySortingEnabled() const { return querySorting_; }
    bool isPercentDecodingEnabled() const { return percentDecoding_; }

    void setHighlightingEnabled(bool value);
    // Kept between 13 and 36, in the model and in the key.
    void setFontSize(double value);
    void setFloatingWindowEnabled(bool value);
    void setQuerySortingEnabled(bool value);
    void setPercentDecodingEnabled(bool value);

    static double clampedFontSize(double value);

signals:
    void changed();

private:
    bool highlighting_;
    double fontSize_;
    bool floatingWindow_;
    bool querySorting_;
    bool percentDecoding_;
};

} // namespace vardun
