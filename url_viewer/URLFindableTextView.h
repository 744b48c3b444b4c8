#pragma once

// The URL viewer's text with the inspector find bar along its bottom. The
// find bar searches the text as shown (sorted and decoded when those
// options are on); every match is marked red on green, the focused one is
// also the text's selection, so copying takes it. A new rendering drops the
// matches, and a bar that shows searches the new text again. Main thread
// only.

#include "find/TextFindableInspector.h"
#include "find/TextFinderClient.h"
#include "ui_common/HighlightableTableCell.h"

#include <QList>

class QTextEdit;

namespace vardun {

class URLFindableTextView final : public TextFindableInspector, public TextFinderClient {
    Q_OBJECT

public:
    explicit URLFindableTextView(QWidget* parent = nullptr);

    QTextEdit* textView() const { return textView_; }
    // The matches of the last search, in UTF-16 units of the text, and the
    // focused one (-1 for none).
    const QList<TextRange>& matches() const { return matches_; }
    int focusedMatch() const { return focused_; }
    // The text was rendered again.
    void textDidChange();

    bool isSearchEnabled() const override { return true; }
    TextSearchResult search(const QString& text, const TextSearchOptions& options) override;
    void cancelSearch() override;
    void revealCurrentMatch() override;
    int findNextMatch() override;
    int findPreviousMatch() override;
    void findBarWillBeHidden() override;
    void reserveSpaceForFindBar() override;
    void releaseSpaceForFindBar() override;

protected:
    void layoutSubviews() override;

private:
    void markMatches();
    int focus(int index);

    QTextEdit* textView_;
    QList<TextRange> matches_;
    int focused_ = -1;
    int findBarInset_ = 0;
};

} // namespace vardun
