#pragma once

// The tab strip of a message inspector: the tabs on the left, the selected
// tab's accessory area to their right and the category button (the
// "Export" and "View as" menu) at the right end, on the inspector bar.

#include "ui_common/NavigationControlBar.h"

#include <QFont>
#include <QString>
#include <QToolButton>

namespace vardun {

class ActionBar;
class MessageNavigationControl;

// The width of a tab of the strip: 9 for the separator, else the label's
// width in `font` plus 16, rounded to the nearest point.
double messageSegmentWidth(const QString& label, const QFont& font);

class MessageNavigationBarController final : public NavigationControlController {
    Q_OBJECT

public:
    explicit MessageNavigationBarController(QWidget* parent = nullptr);

    ActionBar* bar() const { return bar_; }
    MessageNavigationControl* messageNavigationControl() const { return control_; }
    // Holds the selected tab's accessory, pinned to its right end; clips.
    QWidget* accessoryViewContainer() const { return accessoryViewContainer_; }
    // Its click is connected by the message inspector.
    QToolButton* categoryButton() const { return categoryButton_; }

protected:
    // Every tab gets messageSegmentWidth().
    void adjustNavigationControl() override;
    // The category button's image follows the appearance.
    void changeEvent(QEvent* event) override;

private:
    ActionBar* bar_;
    MessageNavigationControl* control_;
    QWidget* accessoryViewContainer_;
    QToolButton* categoryButton_;
};

} // namespace vardun
