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
    QString stateLabel() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusCheck check_ {StatusCheckID::proxyServer, {}, StatusState::checking};
    bool expanded_ = false;
};

class StatusCheckSection final : public QFrame {
    Q_OBJECT

public:
    StatusCheckSection(StatusCheck check, std::function<QWidget*()> makeDetails, QWidget* parent = nullptr);

    StatusCheckID checkID() const { return check_.id; }
    void setCheck(const StatusCheck& check);
    bool isExpanded() const { return details_ != nullptr; }
    void setExpanded(bool expanded);
    // Makes the details again from the model's current records.
    void refreshDetails();
    StatusCheckHeader* header() const { return header_; }
    QWidget* details() const { return details_; }

signals:
    void headerPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    StatusCheck check_;
    std::function<QWidget*()> makeDetails_;
    StatusCheckHeader* header_;
    QVBoxLayout* layout_;
    QWidget* details_ = nullptr;
};

} // namespace status_center

class StatusCenterView final : public QScrollArea {
    Q_OBJECT

public:
    StatusCenterView(StatusCenterViewModel& model, StatusCenterActions actions, QWidget* parent = nullptr);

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
    std::vector<status_center::StatusCheckSection*> sections_;
    std::optional<StatusCheckID> expandedCheckID_;
};

} // namespace vardun
