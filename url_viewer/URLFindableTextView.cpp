#include "url_viewer/URLFindableTextView.h"

#include "find/TextFindableTableViewController.h"

#include <QApplication>
#include <QTextEdit>

namespace vardun {

URLFindableTextView::URLFindableTextView(QWidget* parent)
    : TextFindableInspector(parent), textView_(new QTextEdit(this))
{
    findBarController()->setFinderClient(this);
}

void URLFindableTextView::layoutSubviews()
{
    // While the bar shows the text ends above it, so a match on the last
    // lines can be scrolled into view.
    textView_->setGeometry(rect().adjusted(0, 0, 0, -findBarInset_));
    TextFindableInspector::layoutSubviews();
}

void URLFindableTextView::reserveSpaceForFindBar()
{
    findBarInset_ = TextFindBarController::barHeight;
    layoutSubviews();
}

void URLFindableTextView::releaseSpaceForFindBar()
{
    findBarInset_ = 0;
    layoutSubviews();
}

void URLFindableTextView::textDidChange()
{
    matches_.clear();
    focused_ = -1;
    markMatches();
    TextFindBarController* bar = findBarController();
    bar->forgetSearch();
    if (!bar->view()->isHidden() && bar->isBeingSearched)
        bar->showFindBar(false);
}

TextSearchResult URLFindableTextView::search(const QString& text, const TextSearchOptions& options)
{
    matches_.clear();
    focused_ = -1;
    // A pattern that matches nothing ("x*") marks nothing.
    matches_ = TextSearchPattern(text, options).matches(textView_->toPlainText(), false);
    if (matches_.isEmpty()) {
        markMatches();
        return {0, -1};
    }
    // The first match at or after the caret, as a text view's find does.
    const int caret = textView_->textCursor().selectionStart();
    int first = 0;
    while (first < matches_.size() && matches_[first].location < caret)
        ++first;
    return {int(matches_.size()), focus(first < matches_.size() ? first : 0)};
}

void URLFindableTextView::cancelSearch()
{
    matches_.clear();
    focused_ = -1;
    markMatches();
}

void URLFindableTextView::revealCurrentMatch()
{
    textView_->ensureCursorVisible();
}

int URLFindableTextView::findNextMatch()
{
    if (matches_.isEmpty())
        return -1;
    return focus(focused_ < 0 ? 0 : int((focused_ + 1) % matches_.size()));
}

int URLFindableTextView::findPreviousMatch()
{
    if (matches_.isEmpty())
        return -1;
    return focus(focused_ <= 0 ? int(matches_.size()) - 1 : focused_ - 1);
}

void URLFindableTextView::findBarWillBeHidden()
{
    if (!QApplication::focusWidget())
        textView_->setFocus();
}

int URLFindableTextView::focus(int index)
{
    focused_ = index;
    const TextRange& match = matches_[index];
    QTextCursor cursor(textView_->document());
    cursor.setPosition(int(match.location));
    cursor.setPosition(int(match.location + match.length), QTextCursor::KeepAnchor);
    textView_->setTextCursor(cursor);
    markMatches();
    revealCurrentMatch();
    return index;
}

void URLFindableTextView::markMatches()
{
    QTextCharFormat marked;
    marked.setForeground(Qt::red);
    marked.setBackground(Qt::green);
    QList<QTextEdit::ExtraSelection> selections;
    selections.reserve(matches_.size());
    for (const TextRange& match : matches_) {
        QTextCursor cursor(textView_->document());
        cursor.setPosition(int(match.location));
        cursor.setPosition(int(match.location + match.length), QTextCursor::KeepAnchor);
        selections.append({cursor, marked});
    }
    textView_->setExtraSelections(selections);
}

} // namespace vardun

#include "moc_URLFindableTextView.cpp"
