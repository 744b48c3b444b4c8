#pragma once

// The flow table's watcher of the two table font settings: their last read
// values, the height of a "0" in that font, and one event per change.

#include "core/text/StyledText.h"
#include "foundation/settings_keys/RangedInt.h"
#include "foundation/settings_keys/SettingsKey.h"
#include "foundation/utils/Subject.h"

#include <optional>
#include <variant>

namespace vardun {

class ListFontOptionsWatcher {
public:
    // Reads the settings; observes nothing until startObserving().
    ListFontOptionsWatcher();

    // Later changes of either setting call reloadSettings(); the current
    // values do not.
    void startObserving();
    void reloadSettings();

    const CurrentValueSubject<FontSize>& tableFontSize() const { return tableFontSize_; }
    const CurrentValueSubject<bool>& useMonospacedFont() const { return useMonospacedFont_; }
    double zeroCharHeight() const { return zeroCharHeight_; }
    FontOptions fontOptions() const;

    // One event for each setting whose value changed (both changing: two);
    // nothing on subscription.
    Publisher<std::monostate> changesPublisher() const { return changes_.publisher(); }

    // The line height of "0" in the table font of that size, whole pixels.
    static double measureZeroCharHeight(int fontSize, bool monospaced);

private:
    CurrentValueSubject<FontSize> tableFontSize_;
    CurrentValueSubject<bool> useMonospacedFont_;
    double zeroCharHeight_ = 0;
    PassthroughSubject<std::monostate> changes_;
    std::optional<SettingsObservation> observation_; // Ends with the watcher.
};

} // namespace vardun
