#pragma once

#include "launch_menu/model/DesktopApplications.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vardun {

enum class LaunchAlertStyle { informational, warning, critical };

// One alert of the launch commands, as the controller words it.
struct LaunchAlert {
    LaunchAlertStyle style = LaunchAlertStyle::critical;
    // A theme icon name or a file (an application's Icon=); empty for the
    // style's own, applicationIconName for Vardun's.
    QString icon;
    QString message;
    QString informativeText;
    QStringList buttons;
    // A check box under the text with its first state; none for no box.
    QString checkBoxTitle;
    bool checkBoxOn = false;

    static inline const QString applicationIconName = QStringLiteral("com.vardunapp.Vardun");

    bool operator==(const LaunchAlert&) const = default;
};

struct LaunchAlertAnswer {
    // The button pressed, counted from 0; -1 when the alert was closed.
    int button = -1;
    bool checkBoxOn = false;
};

// What the launch commands show; widgets in the application, a script in
// the tests. Main thread only.
class LaunchPrompts {
public:
    virtual ~LaunchPrompts() = default;
    // Blocks until answered.
    virtual LaunchAlertAnswer runModal(const LaunchAlert& alert) = 0;
    virtual void beep() = 0;
    // Lets the user pick one of `applications`: a sheet on the key window
    // when there is one. `completion` is called once, with none on cancel.
    virtual void chooseApplication(const std::vector<LaunchableApplication>& applications,
                                   std::function<void(std::optional<LaunchableApplication>)> completion) = 0;
};

} // namespace vardun
