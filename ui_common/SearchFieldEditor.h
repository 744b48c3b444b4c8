#pragma once

// The editing behaviour of the find bars' search fields: find commands
// typed or chosen while the field has focus go on to the view or controller
// behind the field that handles them, Escape with nothing selected also
// reaches whoever closes the find bar, and jump-to-selection with nothing
// selected reaches the searched content.
//
// Qt edits a line edit in place, so the editor is a helper attached to the
// field (its child) rather than a shared text view; the responders it looks
// for come after the field in the responder chain (ResponderChain.h), never
// the field itself. Main thread only.

#include "foundation/widgets/ResponderChain.h"

#include <QLineEdit>
#include <QObject>
#include <QPointer>

namespace vardun {

// The slot that closes a find bar.
inline constexpr const char* kCancelAction = "cancel(QObject*)";
// The slot behind Jump to Selection.
inline constexpr const char* kCenterSelectionInVisibleArea = "centerSelectionInVisibleArea(QObject*)";
// The command Escape sends.
inline constexpr const char* kCancelOperation = "cancelOperation(QObject*)";

class TextSearchFieldEditor final : public QObject, public MenuItemValidation {
    Q_OBJECT

public:
    // Handles Escape in `field`, of which it becomes a child.
    explicit TextSearchFieldEditor(QLineEdit& field);

    QLineEdit* field() const { return field_; }

    // Find items are validated by the responder behind the field that
    // handles find actions; every other item is enabled.
    bool validateMenuItem(QAction* item) override;

    // Runs a command of the field. Escape (kCancelOperation) with nothing
    // selected: the field's own Escape handling (a field with text is
    // emptied, as its clear button does), then kCancelAction to the first
    // responder behind the field that has it. Returns whether anything
    // handled the command.
    bool doCommand(const char* selector);

public slots:
    // Never searched in the field itself: sent on to the responder behind the
    // field that handles find actions, or dropped.
    void performFindPanelAction(QObject* sender);
    // With nothing selected, sent on to the first responder behind the field
    // that has it; with a selection, the field's (which shows it already).
    void centerSelectionInVisibleArea(QObject* sender);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QLineEdit> field_;
    // Set while a command goes on to a responder behind the field. Links
    // that lead back to the field (another field's editor sending it on
    // here) end there instead of sending it round again.
    bool forwarding_ = false;
};

} // namespace vardun
