#pragma once

// The custom filter editor without its window: a working copy of one
// filter (the caller's filter is never changed), the row commands over its
// criteria, the name as typed, saving and the decision to ask before
// closing. Whether there are unsaved changes is decided by comparing the
// copy with the filter it was copied from, so a change undone by hand is
// no change.

#include "filtering/FilterRule.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace vardun {

// How an editor's window closed.
enum class FilterEditorResponse {
    cancel = 0,   // closed with nothing to confirm
    ok = 1,       // saved
    abort = -1001 // closed with unsaved changes, confirmed
};

// What storing the edited filter came to: stored, or not with the reason.
// A stored filter may come with a notice for the user.
struct FilterSaveOutcome {
    bool stored = false;
    QString message;

    static FilterSaveOutcome success(QString notice = {}) { return {true, std::move(notice)}; }
    static FilterSaveOutcome failure(QString reason) { return {false, std::move(reason)}; }
};

class FilterEditorModel {
public:
    // Stores the working copy; runs before the window closes, so that a
    // failure keeps the editor open.
    using Saver = std::function<FilterSaveOutcome(const std::shared_ptr<FilterRule>&)>;

    // The copy carries the original's id: what comes back names the same
    // filter.
    explicit FilterEditorModel(std::shared_ptr<const FilterRule> original);

    const FilterRule& originalRule() const { return *original_; }
    const std::shared_ptr<FilterRule>& rule() const { return rule_; }

    // The name field's text as typed; the filter's name is it trimmed.
    const QString& nameText() const { return nameText_; }
    void setNameText(const QString& text);
    // "Filter Editor — " and the name as typed.
    QString windowTitle() const;

    // Rows. True while the filter has exactly one criterion, whose row then
    // cannot be removed.
    bool isSingleVisible() const { return rule_->criteria().size() == 1; }
    // A new criterion after `row` with the row's subject and that subject's
    // default expression, or (duplicate) a copy of the row's criterion.
    // The new row's position; none when `row` is no row.
    std::optional<size_t> addCriterion(size_t row, bool duplicate);
    // False for no row or the last one left.
    bool removeCriterion(size_t row);
    // Where a row dragged from `dragged` lands when dropped at `proposed`:
    // `onRow` drops on the row, else before it. None when dropped on
    // itself.
    std::optional<size_t> dropPosition(size_t dragged, size_t proposed, bool onRow) const;
    // Moves the row at `dragged` to land before the row now at `before`
    // (the count for the end); false when nothing moved.
    bool moveCriterion(size_t dragged, size_t before);
    // Sorts the rows by subject, keeping the order of equal subjects.
    void arrange() { rule_->sortCriteriaBySubject(); }

    enum class SaveStep {
        emptyName, // refused: nothing stored, the editor stays open
        invalid,   // refused: an enabled criterion holds a value the filter
                   // cannot use; lastMessage() says which and why
        failed,    // the saver refused: lastMessage() says why
        saved      // response() is ok; lastMessage() holds any notice
    };
    // Trims the name (the field takes the trimmed text) and the texts of
    // every text, method list and pair criterion, enabled or not, refuses
    // an enabled criterion with a value the filter cannot use
    // (criterionProblem()), then stores through `saver`.
    SaveStep save(const Saver& saver);
    const QString& lastMessage() const { return lastMessage_; }

    FilterEditorResponse response() const { return response_; }
    // The user chose to discard the changes.
    void abort() { response_ = FilterEditorResponse::abort; }
    bool hasUnsavedChanges() const { return !rule_->isSame(*original_); }
    // Ask before closing: neither saved nor discarded, and changed.
    bool needsCloseConfirmation() const;

private:
    std::shared_ptr<const FilterRule> original_;
    std::shared_ptr<FilterRule> rule_;
    QString nameText_;
    FilterEditorResponse response_ = FilterEditorResponse::cancel;
    QString lastMessage_;
};

} // namespace vardun
