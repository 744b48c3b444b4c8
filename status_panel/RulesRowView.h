#pragma once

// The status panel's rules row: the active profile's name, and on a press
// anywhere on the row a menu of the profiles with the active one checked
// and "Manage Rules…". Drawn pressed while its menu is open.

#include "status_panel/RulesViewModel.h"

#include <QWidget>

#include <functional>

class QMenu;

namespace vardun {

class RulesRowView final : public QWidget {
    Q_OBJECT

public:
    explicit RulesRowView(QWidget* parent = nullptr);
    ~RulesRowView() override;

    void setProfiles(const RuleProfile& currentProfile, const QList<RuleProfile>& availableProfiles);
    const RuleProfile& currentProfile() const { return currentProfile_; }

    std::function<void(const RuleProfile&)> onProfileSelected;
    // Opens the rules window; while unset (no rules window yet) the menu
    // item is disabled.
    std::function<void()> onManageRules;

    bool isPressed() const { return pressed_; }
    // The menu a press opens (built anew each time), or null when there are
    // no profiles (a press then beeps).
    QMenu* buildProfilesMenu();
    // What a press does: the menu at the row's top right corner.
    void showProfilesMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void setPressed(bool pressed);

    RuleProfile currentProfile_ = RuleProfile::placeholder();
    QList<RuleProfile> availableProfiles_;
    bool pressed_ = false;
    QMenu* menu_ = nullptr; // Owned (child); the one open or last opened.
};

} // namespace vardun
