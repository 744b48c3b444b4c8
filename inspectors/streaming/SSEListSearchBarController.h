#pragma once

// The bar under the event list: the filter field, whose search menu
// switches the three matching options (and stores them as settings), and
// the clear button, whose target the list controller sets.

#include "foundation/utils/Cancellable.h"
#include "inspector_views/ActionBarSearchField.h"

#include <QMenu>
#include <QToolButton>
#include <QWidget>

#include <memory>
#include <optional>

namespace vardun {

class SSEFilterParameters;

// Its search button is on while a filter text is set.
class SSESearchField final : public ActionBarSearchField {
    Q_OBJECT

public:
    explicit SSESearchField(QWidget* parent = nullptr);

    const std::shared_ptr<SSEFilterParameters>& filterParameters() const { return filterParameters_; }
    // Follows the parameters' updates on the main loop; none follows nothing.
    void setFilterParameters(std::shared_ptr<SSEFilterParameters> parameters);

private:
    std::optional<AnyCancellable> filterParametersSubscription_;
    std::shared_ptr<SSEFilterParameters> filterParameters_;
};

class SSEListSearchBarController final : public QWidget {
    Q_OBJECT

public:
    // The search menu's items carry these tags.
    enum MenuTag { matchCaseTag = 1, matchWordTag = 2, regularExpressionTag = 3 };

    explicit SSEListSearchBarController(QWidget* parent = nullptr);

    QWidget* searchBarContainer() const { return searchBarContainer_; }
    SSESearchField* searchField() const { return searchField_; }
    QToolButton* clearButton() const { return clearButton_; }
    QMenu* searchMenuTemplate() const { return searchMenu_; }
    // The item with the tag; null when there is none.
    QAction* searchMenuItem(int tag) const;

    const std::shared_ptr<SSEFilterParameters>& filterParameters() const { return filterParameters_; }
    // Binds the field and checks the menu items after the options.
    void setFilterParameters(std::shared_ptr<SSEFilterParameters> parameters);

public slots:
    void searchFieldTextChanged(QObject* sender);
    void toggleMatchCase(QObject* sender);
    void toggleMatchWord(QObject* sender);
    void toggleRegularExpression(QObject* sender);

private:
    QWidget* searchBarContainer_;
    SSESearchField* searchField_;
    QToolButton* clearButton_;
    QMenu* searchMenu_;
    std::shared_ptr<SSEFilterParameters> filterParameters_;
};

} // namespace vardun
