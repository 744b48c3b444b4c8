#include "flow_list/ListFontOptionsWatcher.h"

#include "flow_list/FlowListTableColumn.h"
#include "foundation/settings_keys/Keys.h"
#include "foundation/widgets/TextMetrics.h"

namespace vardun {

ListFontOptionsWatcher::ListFontOptionsWatcher()
    : tableFontSize_(Keys::tableFontSize().get())
    , useMonospacedFont_(Keys::useMonospacedFont().get())
    , zeroCharHeight_(
          measureZeroCharHeight(static_cast<int>(tableFontSize_.value().intValue), useMonospacedFont_.value()))
{
}

void ListFontOptionsWatcher::startObserving()
{
    observation_.reset();
    // The handler runs on the writing thread, the main thread for settings
    // the windows change; it goes through `changes_` to the controller.
    observation_.emplace(
        observeKeys([this] { reloadSettings(); }, false, Keys::tableFontSize(), Keys::useMonospacedFont()));
}

void ListFontOptionsWatcher::reloadSettings()
{
    const FontSize size = Keys::tableFontSize().get();
    const bool monospaced = Keys::useMonospacedFont().get();
    zeroCharHeight_ = measureZeroCharHeight(static_cast<int>(size.intValue), monospaced);
    const bool sizeChanged = !(size == tableFontSize_.value());
    const bool monospacedChanged = monospaced != useMonospacedFont_.value();
    tableFontSize_.send(size);
    if (sizeChanged)
        changes_.send(std::monostate {});
    useMonospacedFont_.send(monospaced);
    if (monospacedChanged)
        changes_.send(std::monostate {});
}

FontOptions ListFontOptionsWatcher::fontOptions() const
{
    return FontOptions {static_cast<int>(tableFontSize_.value().intValue), useMonospacedFont_.value()};
}

double ListFontOptionsWatcher::measureZeroCharHeight(int fontSize, bool monospaced)
{
    // Every column's font has the same height for one size and family.
    return lineHeight(cellFont(FlowListColumn::Case::host, FontOptions {fontSize, monospaced}));
}

} // namespace vardun
