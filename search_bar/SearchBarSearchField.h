#pragma once

// The search bar's query field: a single line whose "#name" prefixes and
// flow-number terms are set in a semibold face, with its own keys: Escape
// in an empty field hands the focus to the flow list, Return on a query
// with the help command runs the help action. The arrows, Tab, Return and
// Escape go to the completion handler first.

#include <QLineEdit>

#include <functional>

namespace vardun {

class CutPasteNotice;

class SearchBarSearchField final : public QLineEdit {
    Q_OBJECT

public:
    // The keys the completion panel may take.
    enum class Command { moveUp, moveDown, insertTab, insertNewline, cancel, complete };

    explicit SearchBarSearchField(QWidget* parent = nullptr);

    static QString placeholder() { return QStringLiteral("Filter URLs"); }
    static QString focusedPlaceholder() { return QStringLiteral("Type # for more filters; use * and ? as wildcards"); }

    // Run on Return when the text holds a command ("#help").
    std::function<void()> helpCommandAction;
    // Asked first for the completion keys; true when it took the key.
    std::function<bool(Command)> commandHandler;
    // Told when editing begins and ends (focus in and out).
    std::function<void()> editingBegan;
    std::function<void()> editingEnded;

    // Sets the emphasis of the current text again; the text, the selection
    // and the caret stay as they are.
    void applyHighlighting();
    // Whether an input method is composing text in the field.
    bool isComposing() const { return composing_; }
    // The emphasised ranges shown now (for tests).
    QList<std::pair<int, int>> highlightedRanges() const { return highlighted_; }
    // What the field says of a paste cut at its limit.
    CutPasteNotice* cutPasteNotice() const { return cutPasteNotice_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    bool offer(Command command);

    CutPasteNotice* cutPasteNotice_;
    bool composing_ = false;
    QList<std::pair<int, int>> highlighted_; // start, length
};

} // namespace vardun
