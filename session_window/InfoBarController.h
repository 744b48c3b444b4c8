#pragma once

#include "sessions/SharedFlowList.h"
#include "foundation/utils/Cancellable.h"
#include "hosting/InfoBarPages.h"
#include "hosting/SessionWindowDefinitions.h"
#include "ui_common/EmptyStatePlaceholder.h"
#include "ui_common/PlainBackgroundView.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QStackedWidget;

namespace vardun {

class Flow;
class Session;

// The info bar's page for the flows tab with nothing selected.
class InfoBarNoSelectionPlaceholderController final : public EmptyStateViewController {
    Q_OBJECT

public:
    explicit InfoBarNoSelectionPlaceholderController(QWidget* parent = nullptr);
};

// The background under the info bar's pages, tinted after the glass
// diffusion setting.
class InfoBarGlassEffectView final : public BaseGlassEffectView {
    Q_OBJECT

public:
    explicit InfoBarGlassEffectView(QWidget* parent = nullptr);

    // "InfoBarBackgroundTintDiffusive" or "InfoBarBackgroundTint".
    const QString& tintColorName() const { return tintColorName_; }
    QColor backgroundColorToPaint() const override;

protected:
    void viewDidChangeGlassEffectDiffusion() override;

private:
    QString tintColorName_;
};

// The pane at the trailing side of a session window: one page at a time,
// chosen from the window's content tab and the session's selection. Pages
// are made on first use and kept; a page inspects the selection only when
// it is shown for it, once per selection. Main thread only.
class InfoBarController final : public QWidget {
    Q_OBJECT

public:
    explicit InfoBarController(std::shared_ptr<Session> session, InfoBarPageStates::PageFactory pageFactory = {},
                               QWidget* parent = nullptr);
    ~InfoBarController() override;

    const std::shared_ptr<Session>& session() const { return session_; }
    InfoBarPageStates& infoBarPageStates() { return *infoBarPageStates_; }

    SessionContentTab selectedContentTab() const { return selectedContentTab_; }
    // Shows the page for the new tab; the same tab again does nothing.
    void setSelectedContentTab(SessionContentTab tab);

    // Brings the page to the front, none for the placeholder. An identifier
    // without a page (the flow overview's pages are not registered yet)
    // shows the placeholder.
    void displayPage(const std::optional<InfoBarPageIdentifier>& identifier);

    QStackedWidget* pageTabView() const { return pageTabView_; }
    // The identifier of the page in front.
    QString selectedPageIdentifier() const;
    // The pages given the current selection.
    const QSet<InfoBarPageIdentifier>& activePages() const { return activePages_; }
    InfoBarGlassEffectView* glassView() const { return glassView_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TabItem {
        QString identifier;
        QWidget* view;
        FlowInspection* page; // Null for the placeholder.
    };

    void selectionChanged(const SharedFlowList& flows);
    void selectedPageChanged(const std::optional<InfoBarPageIdentifier>& page);
    void showPageForCurrentState(const std::optional<InfoBarPageIdentifier>& chosenPage);
    std::optional<InfoBarPageIdentifier> pageForFlowsTab(const std::optional<InfoBarPageIdentifier>& chosenPage) const;
    const TabItem* tabItem(const QString& identifier) const;

    std::shared_ptr<Session> session_;
    std::unique_ptr<InfoBarPageStates> infoBarPageStates_;
    SessionContentTab selectedContentTab_ = SessionContentTab::flows;
    InfoBarGlassEffectView* glassView_;
    QStackedWidget* pageTabView_;
    std::vector<TabItem> tabItems_;
    // Member destruction comes before the page stack deletes its views.
    std::vector<std::unique_ptr<FlowInspection>> pages_;
    std::vector<AnyCancellable> subscriptions_;
    QSet<InfoBarPageIdentifier> activePages_;
    SharedFlowList selectedFlows_;
};

} // namespace vardun
