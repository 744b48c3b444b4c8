#pragma once

// What a new inspector is told about where it lives. Autosave names of the
// tabs' tables and split views carry the window kind and the layout, so each
// keeps its own column widths and split positions.

#include "hosting/InspectorHosting.h"

#include <QString>

namespace vardun {

enum class MessageInspectorLayoutMode { standalone, combinedMessages };

struct PrimaryInspectionContext {
    InspectorLayoutSurface layoutSurface = InspectorLayoutSurface::mainWindow;

    friend bool operator==(const PrimaryInspectionContext&, const PrimaryInspectionContext&) = default;
};

struct MessageInspectionContext {
    QString layoutBaseName;  // e.g. "Request.Headers"
    QString recentsBaseName; // base of the recent searches' names
    InspectorLayoutSurface layoutSurface = InspectorLayoutSurface::mainWindow;
    MessageInspectorLayoutMode layoutMode = MessageInspectorLayoutMode::standalone;

    // "MainWindow.Standalone." (by surface and mode) followed by `name`.
    QString autosaveName(const QString& name) const;

    friend bool operator==(const MessageInspectionContext&, const MessageInspectionContext&) = default;
};

} // namespace vardun
