#pragma once

// The two views of the search window that follow its search's state: the
// state page (nothing yet, searching with its progress, nothing found,
// cancelled, failed) and the match-count bar under the scope bar, which
// shows the count and "Clear" after a search that found something and
// keeps its height, empty, otherwise.

#include "foundation/utils/Cancellable.h"
#include "session_search/model/SessionSearchTypes.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vardun {

class SessionSearchManager;

class SessionSearchStateViewController final : public QWidget {
    Q_OBJECT

public:
    explicit SessionSearchStateViewController(SessionSearchManager& manager, QWidget* parent = nullptr);

    void showState(const SessionSearchState& state);
    QLabel* symbolView() const { return symbol_; }
    QLabel* textLabel() const { return text_; }
    QProgressBar* progressBar() const { return progress_; }

private:
    QLabel* symbol_;
    QProgressBar* progress_;
    QLabel* text_;
    AnyCancellable stateSubscription_;
};

class SessionSearchResultCountAccessoryController final : public QWidget {
    Q_OBJECT

public:
    explicit SessionSearchResultCountAccessoryController(SessionSearchManager& manager, QWidget* parent = nullptr);

    void showState(const SessionSearchState& state);
    QLabel* countLabel() const { return count_; }
    QPushButton* clearButton() const { return clear_; }
    // Whether the bar shows its content (it keeps its height either way).
    bool isContentShown() const { return contentShown_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    QLabel* check_;
    QLabel* count_;
    QPushButton* clear_;
    bool contentShown_ = false;
    AnyCancellable stateSubscription_;
};

// A strip under the match-count bar, drawn as it is, that tells what the
// window did to the user's text (a paste cut at the field's limit) with the
// state page's warning symbol; hidden while there is nothing to tell.
class SessionSearchNoticeBar final : public QWidget {
    Q_OBJECT

public:
    explicit SessionSearchNoticeBar(QWidget* parent = nullptr);

    // An empty notice hides the bar.
    void setNotice(const QString& notice);
    QLabel* noticeLabel() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* symbol_;
    QLabel* text_;
};

} // namespace vardun
