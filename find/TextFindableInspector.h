#pragma once

// The base of the searchable inspectors (the name/value tables, the text
// views, the JSON outline): it owns the inspector's find bar, made on first
// use and placed along the bottom edge (40 high, starting below the visible
// area), and answers the find commands of the menus and Escape for its part
// of the responder chain by passing them to the bar and the bar's client.
//
// Find commands (performFindPanelAction with a menu item's tag), only while
// the client's search is enabled: 1 shows the bar and focuses its field, 2
// the next match, 3 the previous one, 7 uses the selection of a text widget
// inside the inspector for the search (else the client's setSearchText()).
// cancel(): hides a shown bar, else leaves full screen, else (from code,
// without a sender) beeps. Main thread only.

#include "foundation/widgets/ResponderChain.h"
#include "find/TextFindBarController.h"

#include <QWidget>

#include <memory>

namespace vardun {

class TextFindableInspector : public QWidget, public MenuItemValidation {
    Q_OBJECT

public:
    // The platform's find-panel tags.
    static constexpr int showFindPanelTag = 1;
    static constexpr int nextMatchTag = 2;
    static constexpr int previousMatchTag = 3;
    static constexpr int setFindStringTag = 7;

    explicit TextFindableInspector(QWidget* parent = nullptr);
    ~TextFindableInspector() override;

    TextFindBarController* findBarController();

    bool validateMenuItem(QAction* item) override;

    // Whether `item` sends `selector` ("copy:"), named either way menus name
    // commands: by selector, or by the slot behind it ("copy(QObject*)").
    static bool sendsCommand(const QAction& item, const char* selector);

public slots:
    void performFindPanelAction(QObject* sender);
    void centerSelectionInVisibleArea(QObject* sender);
    void cancel(QObject* sender);

protected:
    // Where the bar lies: along the bottom, bottomAnchorConstant() below it.
    QRect findBarGeometry();
    // Places the bar; subclasses place their content and call the base.
    virtual void layoutSubviews();

    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void useSelectionForFind();

    std::unique_ptr<TextFindBarController> findBarController_;
};

} // namespace vardun
