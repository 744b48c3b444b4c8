#pragma once

// The bar under a WebSocket message list: a direction pop-up (all, sent,
// received), a filter field whose search menu switches match case, whole
// words, regular expression and the hiding of ping and pong frames, and the
// clear button (its target is the list controller). The four switches are
// written to their settings at each toggle; the direction and the text are
// never stored. Main thread only.

#include "foundation/utils/Cancellable.h"
#include "inspectors/streaming/WebSocketFilterParameters.h"
#include "inspector_views/ActionBarSearchField.h"

#include <QComboBox>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <memory>

class QMenu;

namespace vardun {

// The filter field: its magnifier is highlighted while a text is typed or
// ping and pong frames are hidden (the direction does not count).
class WebSocketSearchField final : public ActionBarSearchField {
    Q_OBJECT

public:
    explicit WebSocketSearchField(QWidget* parent = nullptr);

    const std::shared_ptr<WebSocketFilterParameters>& filterParameters() const { return filterParameters_; }
    // Follows the parameters' updates (none: follows nothing).
    void setFilterParameters(std::shared_ptr<WebSocketFilterParameters> parameters);

    // The menu of the search button: items tagged 1 to 4 (kMenuItemTagProperty).
    QMenu* searchMenuTemplate() const { return searchMenuTemplate_; }

private:
    QMenu* searchMenuTemplate_;
    AnyCancellable filterParametersSubscription_;
    std::shared_ptr<WebSocketFilterParameters> filterParameters_;
};

// The direction pop-up: a little lighter in a light appearance.
class WebSocketKindButton final : public QComboBox {
    Q_OBJECT

public:
    explicit WebSocketKindButton(QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyOpacity();
};

class WebSocketMessageListSearchBarController final : public QWidget {
    Q_OBJECT

public:
    static constexpr int barHeight = 40;

    explicit WebSocketMessageListSearchBarController(QWidget* parent = nullptr);

    QWidget* searchBarContainer() const { return searchBarContainer_; }
    WebSocketKindButton* kindButton() const { return kindButton_; }
    WebSocketSearchField* searchField() const { return searchField_; }
    QToolButton* clearButton() const { return clearButton_; }

    const std::shared_ptr<WebSocketFilterParameters>& filterParameters() const { return filterParameters_; }
    // Connects the field and checks the menu items after the parameters.
    void setFilterParameters(std::shared_ptr<WebSocketFilterParameters> parameters);

public slots:
    void kindButtonClicked(QObject* sender);
    void searchFieldTextChanged(QObject* sender);
    void toggleMatchCase(QObject* sender);
    void toggleMatchWord(QObject* sender);
    void toggleRegularExpression(QObject* sender);
    void togglePingPongFrame(QObject* sender);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* searchBarContainer_;
    WebSocketKindButton* kindButton_;
    WebSocketSearchField* searchField_;
    QToolButton* clearButton_;
    std::shared_ptr<WebSocketFilterParameters> filterParameters_;
};

} // namespace vardun
