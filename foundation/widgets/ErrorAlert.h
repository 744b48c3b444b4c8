#pragma once

// Alerts made from errors, shown through the presenter handed in.

#include "foundation/alerts/Alert.h"

#include <exception>

class QWidget;

namespace vardun {

// An alert made from an error: its description as the message, its failure
// reason and recovery suggestion as the informative text, and "OK".
Alert makeErrorAlert(const std::exception_ptr& error);

// The alert of a file that could not be written: `message`, then the path
// as written (not percent-encoded), an empty line and the error's
// description; critical, "OK".
Alert makeFileWriteFailureAlert(const QString& message, const QString& path, const std::exception_ptr& error);

// Shows makeErrorAlert() as a sheet on `window`, or modally without one.
void showErrorAlert(AlertPresenter& alerts, const std::exception_ptr& error, QWidget* window = nullptr);

} // namespace vardun
