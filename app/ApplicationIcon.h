#pragma once

#include <QIcon>

namespace vardun {

// Vardun's own icon (app/desktop/com.vardunapp.Vardun.svg): the icon
// theme's "com.vardunapp.Vardun" where it is installed, else the one built
// into the program at the theme's sizes. The windows' icon.
QIcon applicationIcon();

} // namespace vardun
