#pragma once

// Writing message bodies to files the user picks: one body to one file, or
// several into a new folder. Main thread only.

#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class QWidget;

namespace vardun {

class AlertPresenter;
class Body;
class Message;

// A body to save and the name proposed for it.
struct BodySaveItem {
    std::shared_ptr<Message> message; // Holds the body.
    QString suggestedFilename;

    const Body& body() const;
};

// The name the save panel proposes for one body: the suggested name made
// one safe path component (safeFileNameComponent()), else "Body".
QString proposedBodyFilename(const QString& suggestedFilename);

// The name a body of a multi-save gets in `folder`: proposedBodyFilename(),
// or with " 2", " 3", ... before its extension while the name is among
// `usedNames` (exact case) or something of that name is in the folder. The
// name taken is added to `usedNames`.
QString uniqueBodyFilename(const QString& suggestedFilename, const QString& folder, QSet<QString>& usedNames);

// An empty body beeps. Otherwise a save panel on `window` (a sheet; modal
// without a window) proposes proposedBodyFilename(), and the body is
// written to the chosen file, replacing it atomically. A failure shows
// "Unable to save body" through `alerts` (outliving the panel) as a sheet
// on the same window.
void saveBody(AlertPresenter& alerts, const BodySaveItem& item, QWidget* window);

// Drops the items with empty bodies and beeps when none is left; one item
// goes to saveBody(). Otherwise a save panel proposes "Responses" (an
// existing folder of the name is asked about as one the bodies are added
// to), a folder of the chosen name is made unless it is there, and each
// body is written into it under uniqueBodyFilename(), so no file there is
// replaced. A body whose
// bytes cannot be had fails. The first failure stops the saving (the files
// written stay) and shows "Unable to save body" with the folder's path.
void saveBodies(AlertPresenter& alerts, std::vector<BodySaveItem> items, QWidget* window);

} // namespace vardun
