#pragma once

// Writing message bodies to files the user picks: one body to one file, or
// several into a new folder. Main thread only.

#include <QString>

#include <memory>
#include <vector>

class QWidget;

namespace vardun {

class Body;
class Message;

// A body to save and the name proposed for it.
struct BodySaveItem {
    std::shared_ptr<Message> message; // Holds the body.
    QString suggestedFilename;

    const Body& body() const;
};

// The name the save panel proposes for one body: the last path component
// of the suggested name, else "Body".
QString proposedBodyFilename(const QString& suggestedFilename);

// An empty body beeps. Otherwise a save panel on `window` (a sheet; modal
// without a window) proposes proposedBodyFilename(), and the body is
// written to the chosen file, replacing it atomically. A failure shows
// "Unable to save body" as a sheet on the same window.
void saveBody(const BodySaveItem& item, QWidget* window);

// Drops the items with empty bodies and beeps when none is left; one item
// goes to saveBody(). Otherwise a save panel proposes "Responses", a
// folder of the chosen name is made, and each body is written into it
// under its suggested name (" 2", " 3", ... before the extension when a
// name repeats). The first failure stops the saving and shows "Unable to
// save body".
void saveBodies(std::vector<BodySaveItem> items, QWidget* window);

} // namespace vardun
