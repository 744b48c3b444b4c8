#pragma once

// What the JSON tab's panes show when they have nothing to show.

#include "ui_common/EmptyStatePlaceholder.h"

#include <QString>

#include <optional>

namespace vardun {

// The tree pane's placeholder: "Empty" under a box (an empty or unfinished
// body, a query that finds nothing), the first line of the parser's error
// under a warning sign, or, for a body the record limit cut short of its
// end, that it was cut (under scissors): the JSON is not at fault there.
class StructuredEmptyPlaceholder final : public EmptyStateViewController {
    Q_OBJECT

public:
    explicit StructuredEmptyPlaceholder(QWidget* parent = nullptr);

    // The error's description; none for "Empty".
    const std::optional<QString>& error() const { return error_; }
    void setError(std::optional<QString> description);
    // The line that tells the body was cut; none while an error or "Empty"
    // shows. Setting an error clears it.
    const std::optional<QString>& cutNote() const { return cutNote_; }
    void setCutNote(QString note);

protected:
    // The drawn images follow the appearance.
    void changeEvent(QEvent* event) override;

private:
    void applyError();

    std::optional<QString> error_;
    std::optional<QString> cutNote_;
};

// The value pane's placeholder while no node is selected.
class StructuredNoSelectionPlaceholder final : public EmptyStateViewController {
    Q_OBJECT

public:
    explicit StructuredNoSelectionPlaceholder(QWidget* parent = nullptr);
};

// The first non-empty line of an error's description, else "Error".
QString firstErrorLine(const QString& description);

} // namespace vardun
