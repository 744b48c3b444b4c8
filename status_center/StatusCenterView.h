#pragma once

// The content of the "Get Ready" window: a scrolling column of one card per
// check, each with its title, a coloured dot with the state's label and a
// chevron; at most one card is open, showing its check's details.

#include "status_center/StatusDetailsViews.h"
#include "status_center/model/StatusChecks.h"

#include <QAbstractButton>
#include <QFrame>
#include <QScrollArea>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace vardun {

class StatusCenterViewModel;

namespace status_center {

// The header row of a card; the whole row is one button.
class StatusCheckHeader final : public QAbstractButton {
    Q_OBJECT

public:
    explicit StatusCheckHeader(QWidget* parent = nullptr);
    void setCheck(const StatusCheck& check);
    void setExpanded(bool expanded);
    // How far the chevron has turned towards open: 0 closed, 1 open.
    void setChevronTurn(qreal turn);
    qreal chevronTurn() const { return turn_; }
    QString stateLabel() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusCheck check_ {StatusCheckID::proxyServer, {}, StatusState::checking};
    qreal turn_ = 0;
};

// Shows the top part of its block, a fraction of the block's height, so
// the details can grow in and shrink away.
class StatusDetailsReveal final : public QWidget {
    Q_OBJECT

public:
    StatusDetailsReveal(QWidget* block, QWidget* parent);

    QWidget* block() const { return block_; }
    qreal reveal() const { return reveal_; }
    void setReveal(qreal reveal);
    int fullHeight(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeBlock();

    QWidget* block_;
    qreal reveal_ = 1;
};

class StatusCheckSection final : public QFrame {
    Q_OBJECT

public:
    StatusCheckSection(StatusCheck check, std::function<QWidget*()> makeDetails, QWidget* parent = nullptr);

    StatusCheckID checkID() const { return check_.id; }
    void setCheck(const StatusCheck& check);
    bool isExpanded() const { return expanded_; }
    // Turns the chevron and grows or shrinks the details over the
    // animation's duration; the state above changes at once.
    void setExpanded(bool expanded);
    bool isAnimating() const;
    // Makes the details again from the model's current records.
    void refreshDetails();
    StatusCheckHeader* header() const { return header_; }
    // The open card's details; none while closed or closing.
    QWidget* details() const { return expanded_ ? details_ : nullptr; }
    StatusDetailsReveal* reveal() const { return details_; }

    // 0 opens and closes cards at once.
    static void setAnimationDuration(int milliseconds);
    static int animationDuration();

signals:
    void headerPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusCheck check_;
    std::function<QWidget*()> makeDetails_;
    void makeDetails();
    void applyProgress(qreal progress);
    void animationFinished();

    StatusCheckHeader* header_;
    QVBoxLayout* layout_;
    QVariantAnimation* animation_;
    bool expanded_ = false;
    // Kept while it shrinks away, so it is not the open card's details.
    StatusDetailsReveal* details_ = nullptr;
    qreal progress_ = 0;
};

} // namespace status_center

class StatusCenterView final : public QScrollArea {
    Q_OBJECT

public:
    // `model` and `alerts` outlive the view.
    StatusCenterView(StatusCenterViewModel& model, StatusCenterActions actions, AlertPresenter& alerts,
                     QWidget* parent = nullptr);

    std::optional<StatusCheckID> expandedCheckID() const { return expandedCheckID_; }
    // Opens the check's card and closes any other; none closes them all.
    void setExpandedCheckID(std::optional<StatusCheckID> id);
    status_center::StatusCheckSection* section(StatusCheckID id) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void checksChanged();

    StatusCenterViewModel& model_;
    StatusCenterActions actions_;
    AlertPresenter& alerts_;
    std::vector<status_center::StatusCheckSection*> sections_;
    std::optional<StatusCheckID> expandedCheckID_;
};

} // namespace vardun
