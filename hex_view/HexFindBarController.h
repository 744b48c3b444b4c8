#pragma once

// The hex find bar: input type ("Hex" / "Text"), the search field, previous
// and next, and "Done", on a bottom action bar that slides in from under the
// inspector's bottom edge (0.2 s) and out again. It shows no match count,
// has no options and keeps no recent searches. Its client, held weakly,
// searches and keeps the focus memory. While a slide runs, further shows and
// hides are ignored. Main thread only.

#include "hex_view/HexKeys.h"
#include "hex_view/HexSearchInput.h"
#include "ui_common/BottomActionBar.h"
#include "ui_common/WeakDelegate.h"

#include <QButtonGroup>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>

#include <functional>

namespace vardun {

class HexSearchField;

class HexFinderClient {
public:
    virtual ~HexFinderClient() = default;
    // The bytes are never empty.
    virtual void findNext(const QByteArray& bytes) = 0;
    virtual void findPrevious(const QByteArray& bytes) = 0;
    // At the start of every show.
    virtual void findBarWillBecomeReady() = 0;
    // Once the bar is visible.
    virtual void findBarDidBecomeReady() = 0;
    // At the start of a hide, after the focus left the bar.
    virtual void findBarWillBeHidden() = 0;
};

class HexFindBarController final : public QObject {
    Q_OBJECT

public:
    static constexpr int kBarHeight = 41;
    static constexpr int kAnimationMilliseconds = 200;

    explicit HexFindBarController(QObject* parent = nullptr);
    ~HexFindBarController() override;

    HexFinderClient* finderClient() const { return finderClient_.get(); }
    // A QObject implementing HexFinderClient; held weakly.
    void setFinderClient(QObject* client) { finderClient_.set(client); }
    // Where the input mode (hex or text) is kept; the inspectors' key unless
    // set before the view loads. Not owned: a process-wide key.
    void setInputTypeKey(const SettingsKey<HexSearchInput>& key) { inputTypeKey_ = &key; }

    // The bar, made (hidden) on first use; its owner places it.
    BottomActionBar* view();
    bool isViewLoaded() const { return view_ != nullptr; }

    QButtonGroup* typeControl() { return loaded().typeControl_; }
    HexSearchField* searchField() { return loaded().searchField_; }
    QButtonGroup* navControl() { return loaded().navControl_; }
    QPushButton* closeButton() { return loaded().closeButton_; }
    // The widgets that hold the segments of the two segmented controls.
    QWidget* typeControlView() { return loaded().typeControlView_; }
    QWidget* navControlView() { return loaded().navControlView_; }

    // The bar is shown and its field holds at least one byte.
    bool isFindBarActive();
    bool isViewTransitioning() const { return isViewTransitioning_; }
    // How far the bar's bottom lies below its superview's: kBarHeight hidden,
    // 0 shown.
    double viewBottomConstant() const { return viewBottomConstant_; }

    void showFindBar(bool focusing);
    void hideFindBar();
    // With an empty field they beep; otherwise they ask the client.
    void performFindNext();
    void performFindPrevious();
    // Non-empty bytes become the query and the bar is shown without focus.
    void setSearchData(const QByteArray& bytes);

signals:
    void viewBottomConstantChanged(double constant);

private:
    HexFindBarController& loaded();
    const SettingsKey<HexSearchInput>* inputTypeKey_ = &HexKeys::hexFindBarInputType();
    void loadView();
    void performFind(bool forwards);
    void typeControlClicked(int segment);
    void navControlClicked(int segment);
    void searchFieldEnterPressed();
    void closeButtonClicked();
    void animateBottomConstant(double to, std::function<void()> completion);
    void setViewBottomConstant(double constant);

    WeakDelegate<HexFinderClient> finderClient_;
    bool isViewTransitioning_ = false;
    double viewBottomConstant_ = kBarHeight;
    QPointer<BottomActionBar> view_;
    QButtonGroup* typeControl_ = nullptr;
    HexSearchField* searchField_ = nullptr;
    QButtonGroup* navControl_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QWidget* typeControlView_ = nullptr;
    QWidget* navControlView_ = nullptr;
    QPointer<QVariantAnimation> animation_;
};

} // namespace vardun
