#pragma once

// The quick-filter popover: a header with the on/off switch, the category
// control (HTTP, WebSocket, gRPC) and the page of the chosen category. The
// HTTP page's sections of check boxes write straight into the model and
// follow it a pass of the loop after each change.

#include "filtering/QuickFilters.h"
#include "foundation/utils/Cancellable.h"

#include <QCheckBox>
#include <QFrame>
#include <QPushButton>
#include <QToolButton>

#include <QVariantAnimation>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QLabel;
class QStackedWidget;

namespace vardun {

// A section's title, which resets the section. The reset arrow after the
// title shows only while the pointer is over it: it fades in when the
// pointer comes and out when it goes.
class HTTPFilterResetButton final : public QToolButton {
    Q_OBJECT

public:
    explicit HTTPFilterResetButton(const QString& title, QWidget* parent = nullptr);
    // 0 (hidden) to 1 (shown).
    qreal arrowOpacity() const { return arrowOpacity_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QFont arrowFont() const;
    void fadeArrow(qreal to, QEasingCurve::Type curve);

    QVariantAnimation arrowFade_;
    qreal arrowOpacity_ = 0;
};

// One section of the HTTP page: its title resets it, a grid of five
// columns of check boxes, and for three sections the "Hide" toggle.
class HTTPFilterSectionView : public QWidget {
    Q_OBJECT

public:
    HTTPFilterSectionView(const QString& title, bool showsNegation, QWidget* parent = nullptr);

    HTTPFilterResetButton* titleButton() const { return titleButton_; }
    QToolButton* negationButton() const { return negationButton_; }
    // The colour of the slash before "Hide": red while the section is
    // negated, the secondary text colour otherwise.
    QColor negationSymbolColor() const { return negationSymbolColor_; }
    // In option order; each check box's tag is its option's raw value.
    const std::vector<QCheckBox*>& checkBoxes() const { return checkBoxes_; }

protected:
    void addCheckBox(const QString& title, int rawValue);
    void finishGrid();
    void showNegation(bool negated);
    void changeEvent(QEvent* event) override;

    std::vector<QCheckBox*> checkBoxes_;
    HTTPFilterResetButton* titleButton_;
    QToolButton* negationButton_ = nullptr;
    QColor negationSymbolColor_;
    QGridLayout* grid_;
};

template <class T>
class HTTPFilterSection final : public HTTPFilterSectionView {
public:
    HTTPFilterSection(const QString& title, QuickFilterOptions<T>& filter, bool showsNegation, Scheduler& scheduler,
                      QWidget* parent = nullptr);

private:
    void refresh();
    void clearStaleNegation();

    QuickFilterOptions<T>& filter_; // Owned by the model, which the page holds.
    AnyCancellable selectionSubscription_;
    AnyCancellable negationSubscription_;
};

class HTTPFilterViewController final : public QWidget {
    Q_OBJECT

public:
    HTTPFilterViewController(std::shared_ptr<QuickFilters> quickFilters, Scheduler& scheduler,
                             QWidget* parent = nullptr);
    const std::vector<HTTPFilterSectionView*>& sections() const { return sections_; }
    QCheckBox* clientClosedCheckBox() const { return clientClosed_; }

private:
    std::shared_ptr<QuickFilters> quickFilters_;
    std::vector<HTTPFilterSectionView*> sections_;
    QCheckBox* clientClosed_;
};

// The popover: a popup under its anchor until the user drags it off by its
// background (or a label); then it is a tool window of its own over the
// session window, which stays open while the user works in that window,
// until it is closed or the quick-filter button closes it. Shown again, it
// hangs from its anchor as before.
class QuickFilterController final : public QFrame {
    Q_OBJECT

public:
    // `scheduler` delivers the model's changes to the sections (the main
    // loop's in the application).
    QuickFilterController(std::shared_ptr<QuickFilters> quickFilters, Scheduler& scheduler, QWidget* parent = nullptr);

    HTTPFilterViewController* httpPage() const { return httpPage_; }
    QCheckBox* onOffSwitch() const { return switch_; }
    QLabel* titleLabel() const { return title_; }
    QAbstractButton* categoryButton(QuickFilterCategory category) const;
    QuickFilterCategory shownCategory() const;
    // Below `anchor`, left-aligned with it (attached again if detached).
    void popUp(QWidget* anchor);
    bool isDetached() const { return detached_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void switchCategory(int tag);
    void detach();

    // A drag begun on the attached popover's background.
    struct Drag {
        QPoint pressedAt; // global
        QPoint startPosition;
        bool moving = false;
    };
    std::optional<Drag> drag_;
    bool detached_ = false;

    std::shared_ptr<QuickFilters> quickFilters_;
    QCheckBox* switch_;
    QLabel* title_ = nullptr;
    QButtonGroup* categories_;
    QStackedWidget* pages_;
    HTTPFilterViewController* httpPage_;
    AnyCancellable isOnSubscription_;
};

} // namespace vardun
