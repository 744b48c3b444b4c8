#pragma once

// The query-syntax help window: the help document (":/Documents/
// SearchBarQuerySyntax.md") rendered to HTML by the engine and shown in a
// web view that runs no page scripts, with a find bar over the page. One
// window for the whole application.

#include "foundation/widgets/Appearance.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QAction;
class QLineEdit;
class QPushButton;
class QToolButton;
class QWebEngineView;

namespace vardun {

// The web view with its find bar above it, hidden until a find command.
class SearchBarQuerySyntaxContentView final : public QWidget {
    Q_OBJECT

public:
    // The find commands, by the tags the desktop's find panel actions carry.
    enum class FindPanelAction { showFindPanel = 1, next = 2, previous = 3, setFindString = 7 };

    explicit SearchBarQuerySyntaxContentView(QWidget* parent = nullptr);

    QWebEngineView* webView() const { return webView_; }
    QWidget* findBarView() const { return findBarView_; }
    QLineEdit* searchField() const { return searchField_; }
    QToolButton* previousMatchButton() const { return previousButton_; }
    QToolButton* nextMatchButton() const { return nextButton_; }
    QPushButton* doneButton() const { return doneButton_; }
    // The window's command for `action` (with its shortcut), enabled by
    // validateFindPanelAction().
    QAction* findAction(FindPanelAction action) const;

    // A find command; none (a sender that names no command) shows the bar.
    void performFindPanelAction(std::optional<FindPanelAction> action);
    // Next and Previous only while there is something to find.
    bool validateFindPanelAction(FindPanelAction action) const;

    void showFindBar(bool focusingSearchField);
    void hideFindBar();
    // With an empty field, shows the bar instead. Wraps around the page.
    void findInPage(bool backwards, bool beepsWhenNotFound);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setNavigationEnabled(bool enabled);
    void searchTextChanged();

    QWebEngineView* webView_;
    QWidget* findBarView_;
    QLineEdit* searchField_;
    QToolButton* previousButton_;
    QToolButton* nextButton_;
    QPushButton* doneButton_;
    QAction* actions_[4] = {};
    quint64 findGeneration_ = 0; // of the latest search or text change
};

class SearchBarQuerySyntaxWindowController final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* documentPath = ":/Documents/SearchBarQuerySyntax.md";

    // Shows the one help window, making it when there is none.
    static SearchBarQuerySyntaxWindowController* showHelp(QObject* sender = nullptr);
    // The window shown now, if any.
    static SearchBarQuerySyntaxWindowController* shownController();

    SearchBarQuerySyntaxContentView* querySyntaxContentView() const { return contentView_; }

    // The page for the document at `path`: its HTML, or the fallback when
    // the document cannot be read, and the folder it is read from (none for
    // the fallback), against which its links resolve.
    struct Page {
        QString html;
        QUrl baseURL;
    };
    static Page page(const QString& path = QString::fromLatin1(documentPath),
                     Appearance appearance = Appearance::light);

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    SearchBarQuerySyntaxWindowController();
    void loadPage();

    SearchBarQuerySyntaxContentView* contentView_;
    Appearance pageAppearance_ = Appearance::light;
};

} // namespace vardun
