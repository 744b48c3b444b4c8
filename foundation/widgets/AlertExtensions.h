#pragma once

// Alerts are message boxes. These add an accessory view (a widget shown
// under the texts, above the buttons), text fields in it, and alerts made
// from errors.

#include <QString>

#include <exception>
#include <optional>

QT_BEGIN_NAMESPACE
class QLineEdit;
class QMessageBox;
class QWidget;
QT_END_NAMESPACE

namespace vardun {

// The accessory view, or null.
QWidget* accessoryView(const QMessageBox& alert);
// Puts `view` (owned by the alert from now on) under the texts, in their
// column, above the buttons; it keeps its place when the message box
// rebuilds its layout. A previous accessory is hidden (freed with the
// alert) unless `view` holds it. Null removes the accessory.
void setAccessoryView(QMessageBox& alert, QWidget* view);

// Adds a single-line text field (at least 200 wide) to the accessory view
// and returns it; the title is not shown. No accessory: the field becomes
// it. A stacked accessory (a widget with a box layout): the field goes
// before its last widget unless that is a text field or there is none, else
// at the end, so fields stay above a check box that ends the stack. Any
// other accessory: a new stack (spacing 8) holds both, an old text field
// first, any other view after the new field.
QLineEdit* addTextField(QMessageBox& alert, const std::optional<QString>& title = std::nullopt);

// What an alert made from an error says: the description as its title; the
// failure reason and the recovery suggestion, those present (empty ones
// too), joined by an empty line as its message, which is absent when that
// text is empty. Errors other than DomainError have only a description.
struct ErrorAlertContent {
    QString title;
    std::optional<QString> message;
    friend bool operator==(const ErrorAlertContent&, const ErrorAlertContent&) = default;
};
ErrorAlertContent errorAlertContent(const std::exception& error);

// A message box showing errorAlertContent(), with one button: the given
// title, else the standard OK button. Owned by `parent` when there is one,
// else by the caller.
QMessageBox* makeErrorAlert(const std::exception& error, QWidget* parent,
                            const std::optional<QString>& dismissButtonTitle = std::nullopt);

} // namespace vardun
