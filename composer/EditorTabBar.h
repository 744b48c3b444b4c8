#pragma once

// The strip of the composer's four tabs, above its editors.

#include "foundation/settings_keys/RawValueEnum.h"
#include "ui_common/NavigationControlBar.h"

namespace vardun {

class EditorNavigationControl;
class RequestDraft;

enum class EditorTab { urlParams, headers, body, options };

template <>
struct RawValues<EditorTab> {
    static constexpr std::array<std::pair<EditorTab, const char*>, 4> cases {{
        {EditorTab::urlParams, "URL Params"},
        {EditorTab::headers, "Headers"},
        {EditorTab::body, "Body"},
        {EditorTab::options, "Options"},
    }};
};

// The four tabs, the first chosen from the draft: "URL Params" when it has
// parameters, else "Headers". Tells of the user's picks only.
class EditorTabBarController final : public NavigationControlController, public NavigationControlControllerDelegate {
    Q_OBJECT

public:
    explicit EditorTabBarController(const RequestDraft& draft, QWidget* parent = nullptr);

    EditorNavigationControl* control() const { return control_; }
    std::optional<EditorTab> selectedTab() const;
    // Selects the tab's segment without telling anyone.
    void setSelectedTab(EditorTab tab);

    void navigationControlControllerDidSelect(NavigationControlController& controller,
                                              const NavigationItem& item) override;

signals:
    void tabSelected(EditorTab tab);

protected:
    void adjustNavigationControl() override;

private:
    EditorNavigationControl* control_;
};

} // namespace vardun
