#pragma once

namespace vardun {

class LaunchMenu;
class MainMenu;

// Puts the launch commands into the Proxy menu, in a group above Rules…;
// their controller lives as long as the menu.
LaunchMenu* installLaunchMenu(MainMenu& mainMenu);

} // namespace vardun
