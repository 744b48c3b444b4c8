#pragma once

#include "foundation/alerts/Alert.h"
#include "platform/DesktopTool.h"

#include <QString>

class QWidget;

namespace vardun {

// A desktop tool that failed, told as every failed launch is: `messageText`
// says what could not be done; then why and what mends it, the command as
// typed in a terminal, and the tool's own words on request.
Alert desktopToolFailureAlert(const QString& messageText, const platform::DesktopToolFailure& failure);

// Show in Folder's failure: "“<folder>” could not be opened."
Alert folderOpenFailureAlert(const QString& folder, const platform::DesktopToolFailure& failure);
// That alert in a message box over `window`, for views without an alert
// presenter; it closes itself.
void showFolderOpenFailure(QWidget* window, const QString& folder, const platform::DesktopToolFailure& failure);

} // namespace vardun
