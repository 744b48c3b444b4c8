#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace vardun {

// What a file panel asks for.
struct FilePanelOptions {
    enum class Mode { open, save };
    Mode mode = Mode::open;
    // "Vardun Session (*.vardun)"; empty: any file.
    QString nameFilter;
    // Added to a saved name that has none.
    QString defaultSuffix;
    QString folder;
    QString proposedName;
    // Shown below the panel's own controls (the panel owns it then).
    QWidget* accessory = nullptr;
};

// Lets the user choose one file: as a sheet on `window` (window-modal, the
// call returns at once) or, without a window, application-modal. The
// completion gets the chosen path, or none when cancelled; it is called
// exactly once, also when the window goes away with the panel up.
void beginFilePanel(QWidget* window, const FilePanelOptions& options,
                    std::function<void(std::optional<QString>)> completion);

} // namespace vardun
