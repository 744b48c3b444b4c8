#pragma once

// The lower pane of the flows area: one inspector at a time for the selected
// flows. Each inspector is made on first use, kept for the window's life and
// told about a selection only when it is shown for it.

#include "sessions/SharedFlowList.h"
#include "hosting/InspectorHosting.h"
#include "ui_common/EmptyStatePlaceholder.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

QT_BEGIN_NAMESPACE
class QStackedWidget;
QT_END_NAMESPACE

namespace vardun {

// "No Selection", shown while nothing is selected.
class FlowNoSelectionPlaceholderController : public EmptyStateViewController {
    Q_OBJECT

public:
    explicit FlowNoSelectionPlaceholderController(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    // The "NoSelection" image in the label colour of the palette now.
    void tintImage();
};

class FlowDetailController : public QWidget {
    Q_OBJECT

public:
    // Null `inspectorStates` stands in with inspectors that show only their
    // label, until the real inspectors exist.
    explicit FlowDetailController(std::shared_ptr<PrimaryInspectorFactory> inspectorStates = nullptr,
                                  QWidget* parent = nullptr);
    ~FlowDetailController() override;

    // Switched only by code; sits 1 pixel below the pane's top, under the
    // navigation bar's lower border.
    QStackedWidget* tabView() const { return tabView_; }

    const std::vector<std::shared_ptr<Flow>>& selectedFlows() const { return selectedFlows_.vector(); }
    // Resets every inspector that inspected the old selection; the shown
    // tab stays until displayInspector().
    void setSelectedFlows(SharedFlowList flows);

    // Brings the inspector to the front, making it when needed, and lets it
    // inspect the selection the first time it is shown for it; none shows
    // the placeholder. A window's inspector the states cannot make shows its
    // label; an identifier that is no inspector of the window stops the
    // program.
    void displayInspector(const std::optional<QString>& inspectorIdentifier);

    // Shows the tab item with that identifier; false when there is none.
    bool selectTabItem(const QString& identifier);
    // The identifier of the tab item shown.
    QString selectedTabItemIdentifier() const;
    // The inspector shown; null for the placeholder or a stand-in.
    PrimaryInspection* shownInspection();
    // The inspectors that have been given the current selection.
    const QSet<QString>& activeInspectors() const { return activeInspectors_; }

private:
    struct TabItem {
        QString identifier;
        QWidget* view = nullptr; // Owned by the tab view.
        std::unique_ptr<PrimaryInspection> inspector;
    };
    TabItem* tabItem(const QString& identifier);

    std::shared_ptr<PrimaryInspectorFactory> inspectorStates_;
    QStackedWidget* tabView_;
    std::vector<TabItem> tabItems_;
    QSet<QString> activeInspectors_;
    SharedFlowList selectedFlows_;
};

} // namespace vardun
