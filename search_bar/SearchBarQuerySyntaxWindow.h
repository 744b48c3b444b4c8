#pragma once

// The query-syntax help window: the help document (":/Documents/
// SearchBarQuerySyntax.md") rendered to HTML by the engine and shown in a
// text browser, which runs no scripts, with a find bar (Ctrl+F). One window
// for the whole application.

#include <QPalette>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QTextBrowser;

namespace vardun {

class SearchBarQuerySyntaxWindowController final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* documentPath = ":/Documents/SearchBarQuerySyntax.md";

    // Shows the one help window, making it when there is none.
    static SearchBarQuerySyntaxWindowController* showHelp(QObject* sender = nullptr);
    // The window shown now, if any.
    static SearchBarQuerySyntaxWindowController* shownController();

    QTextBrowser* browser() const { return browser_; }
    QWidget* findBar() const { return findBar_; }
    // The page: the document's HTML, or the fallback when it cannot be read,
    // tinted after the palette.
    static QString pageHTML(const QString& path = QString::fromLatin1(documentPath), const QPalette& palette = {});

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    SearchBarQuerySyntaxWindowController();
    void find(bool backwards);

    QTextBrowser* browser_;
    QWidget* findBar_;
    QLineEdit* findField_;
};

} // namespace vardun
