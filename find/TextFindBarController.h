#pragma once

// The find bar at the bottom of every searchable inspector: the search field
// (recent searches, the three options and a match hint inside it), a
// Previous/Next control and a Done button, 40 high, on a translucent
// backdrop. It never searches itself: it reads the field and the options,
// asks its client to search, shows the match status and forwards next,
// previous and cancel.
//
// Sliding: the host places the bar by bottomAnchorConstant() (how far the
// bar's bottom lies below the host's, 40 hidden, 0 shown), which the host
// sets first (until then show and hide do nothing) and follows through
// bottomAnchorConstantChanged(). Slides take 0.2 s; shows and hides asked
// for during a slide are ignored. Main thread only.

#include "find/FindBarSearchField.h"
#include "find/TextFinderClient.h"
#include "find/TextSearchModel.h"
#include "ui_common/WeakDelegate.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace vardun {

class BarBackdrop;

// The bar's root view: presses and wheel turns over it go no further, and
// it shows the arrow cursor.
class TextFindBar final : public QWidget {
    Q_OBJECT

public:
    explicit TextFindBar(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

class TextFindBarController final : public QObject {
    Q_OBJECT

public:
    static constexpr int barHeight = 40;
    static constexpr int animationMilliseconds = 200;
    static constexpr int navigationSegmentWidth = 28;

    explicit TextFindBarController(QObject* parent = nullptr);
    ~TextFindBarController() override;

    TextFinderClient* finderClient() const { return finderClient_.get(); }
    // A QObject implementing TextFinderClient; held weakly.
    void setFinderClient(QObject* client) { finderClient_.set(client); }

    // The bar (made hidden on first use); its host places it.
    TextFindBar* view();
    bool isViewLoaded() const { return view_ != nullptr; }
    inspector::FindBarSearchField* searchField() { return loaded().searchField_; }
    QButtonGroup* navControl() { return loaded().navControl_; }
    QWidget* navControlView() { return loaded().navControlView_; }
    QPushButton* doneButton() { return loaded().doneButton_; }
    BarBackdrop* backdrop() { return loaded().backdrop_; }

    // How long a slide takes; animationMilliseconds unless set.
    void setSlideMilliseconds(int milliseconds) { slideMilliseconds_ = milliseconds; }
    // The controls' distance from the bar's sides, top and bottom; the
    // bar's height follows (40 by default: 8 at the sides, centred).
    void setControlInsets(int horizontal, int top, int bottom);

    const std::optional<double>& bottomAnchorConstant() const { return bottomAnchorConstant_; }
    // Set by the host before the bar can show.
    void setBottomAnchorConstant(std::optional<double> constant);

    bool isBeingSearched = false;
    bool isViewTransitioning() const { return isViewTransitioning_; }
    inspector::MatchingStat matchingStat;
    std::optional<TextSearchArgs> lastValidSearchArgs;
    // New content: no matches known, and the next search runs whatever
    // its text.
    void forgetSearch();

    // Shows the bar (focusing its field when asked) and runs the search in
    // the field.
    void showFindBar(bool focusing);
    // Resets the search, tells the client and slides the bar out.
    void hideFindBar();
    // Through the client when there are matches; else the beep.
    void findNext();
    void findPrevious();
    void resetSearch();
    // The hint: "0 matches", or "2 of 3" ("? of 3" without a focus), "+"
    // after a count at the client's limit; in the secondary text colour.
    void updateStatusText();
    // Shows the hint only where the typed text leaves room for it.
    void updateHintVisibility();

    // The field's options.
    TextSearchOptions searchOptions();
    // The texts of the hint.
    static QColor secondaryLabelColor(const QPalette& palette);
    static QColor errorLabelColor();

signals:
    void bottomAnchorConstantChanged(double constant);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TextFindBarController& loaded();
    void loadView();
    void runSearch();
    void find(bool forwards);
    bool validatePattern();
    void setHint(const QString& text, bool isError);
    void fieldTextEdited(const QString& text);
    void navControlClicked(int segment);
    void animateBottomConstant(double to, std::function<void()> completion);
    void setCurrentBottomConstant(double constant);

    WeakDelegate<TextFinderClient> finderClient_;
    bool isViewTransitioning_ = false;
    std::optional<double> bottomAnchorConstant_;
    QPointer<TextFindBar> view_;
    BarBackdrop* backdrop_ = nullptr;
    inspector::FindBarSearchField* searchField_ = nullptr;
    QButtonGroup* navControl_ = nullptr;
    QWidget* navControlView_ = nullptr;
    QPushButton* doneButton_ = nullptr;
    QPointer<QVariantAnimation> animation_;
    QHBoxLayout* row_ = nullptr;
    int slideMilliseconds_ = animationMilliseconds;
    bool hintIsError_ = false;
};

} // namespace vardun
