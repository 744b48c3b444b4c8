#pragma once

// The base of every hex tab: a HexView with its own find bar underneath.
// A subclass supplies the view's configuration and puts bytes into the view;
// the find bar, the byte search and the find commands come with the base.
//
// The search runs off the main thread (HexByteSearch): the selection moves
// to the match, is revealed and pulses when the answer comes; no match
// beeps. A search still running when the content changes is dropped.
//
// Find commands (performFindPanelAction with a menu item's tag): 1 shows the
// bar and focuses its field, 2 finds the next match, 3 the previous one, 7
// uses the selection of the focused hex or text column as the query (at most
// HexController::kMaxCopiedBytes; a larger one beeps). Escape (the cancel
// command) hides the bar, else leaves full screen, else beeps. The column
// that had the focus when the bar opened gets it back when the bar hides.
// Main thread only.

#include "foundation/widgets/ResponderChain.h"
#include "hex_view/HexByteColumnRepresenter.h"
#include "hex_view/HexByteSearch.h"
#include "hex_view/HexFindBarController.h"
#include "hex_view/HexViewConfiguration.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace vardun {

class HexView;

class HexInspector : public QWidget, public HexFinderClient, public MenuItemValidation {
    Q_OBJECT

public:
    explicit HexInspector(QWidget* parent = nullptr);
    ~HexInspector() override;

    HexFindBarController* findBarController() const { return findBarController_.get(); }
    // None until the view is loaded.
    HexView* hexView() const { return hexView_; }
    // The column (hex or text) that had the focus when the find bar opened.
    HexByteColumnRepresenter* searchingRepresenter() const { return searchingRepresenter_; }
    void setSearchingRepresenter(HexByteColumnRepresenter* representer) { searchingRepresenter_ = representer; }

    // Makes the hex view from the subclass's configuration and places the
    // find bar under it, once; then viewDidLoad(). Runs at the latest when
    // the inspector is first shown.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return hexView_ != nullptr; }
    bool isSearching() const { return byteSearch_.isRunning(); }

    void findNext(const QByteArray& bytes) override;
    void findPrevious(const QByteArray& bytes) override;
    void findBarWillBecomeReady() override;
    void findBarDidBecomeReady() override {}
    void findBarWillBeHidden() override;

    // Find items are enabled for the tags 1, 2, 3 and 7 only; others all.
    bool validateMenuItem(QAction* item) override;

public slots:
    void performFindPanelAction(QObject* sender);
    void cancelOperation(QObject* sender);

protected:
    virtual std::shared_ptr<HexViewConfiguration> makeHexViewConfiguration() = 0;
    // After the view is made; the base does nothing.
    virtual void viewDidLoad() {}

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void search(const QByteArray& bytes, bool forwards);
    void searchFinished(std::optional<qint64> index);
    void useSelectionForFind();
    void layoutSubviews();

    std::unique_ptr<HexFindBarController> findBarController_;
    HexView* hexView_ = nullptr; // A child of the inspector.
    QPointer<HexByteColumnRepresenter> searchingRepresenter_;
    HexByteSearch byteSearch_;
    quint64 searchedGeneration_ = 0;
    qint64 searchedLength_ = 0;
};

} // namespace vardun
