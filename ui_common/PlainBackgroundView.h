#pragma once

// Views that paint only a background: a plain colour for the materials and
// glass (nothing behind them is blurred), and the base of the glass panels,
// which follows the glass diffusion setting and tells its subclass about it.

#include "platform/UserDefaults.h"

#include <QColor>
#include <QPalette>
#include <QString>
#include <QWidget>

namespace vardun {

// Fills itself with the colour of a palette role (its "material"), or with
// whatever backgroundColorToPaint() answers.
class PlainBackgroundView : public QWidget {
    Q_OBJECT

public:
    explicit PlainBackgroundView(QWidget* parent = nullptr);

    QPalette::ColorRole material() const { return material_; }
    void setMaterial(QPalette::ColorRole material);

    // The material's colour in the current palette.
    virtual QColor backgroundColorToPaint() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPalette::ColorRole material_ = QPalette::Window;
};

// The base of the glass panels. isGlassDiffusionEnabled() is the Boolean
// stored under "NSGlassDiffusionSetting" (false when absent), read at
// creation and again on every change of that setting and of the
// application's palette (a theme change); a real change, and every move
// into a parent, runs viewDidChangeGlassEffectDiffusion() (for a view made
// inside a parent, once control returns to the event loop).
class BaseGlassEffectView : public PlainBackgroundView {
    Q_OBJECT

public:
    static constexpr char glassDiffusionSettingName[] = "NSGlassDiffusionSetting";

    explicit BaseGlassEffectView(QWidget* parent = nullptr);
    ~BaseGlassEffectView() override;

    bool isGlassDiffusionEnabled() const { return isGlassDiffusionEnabled_; }

protected:
    // The hook; the base does nothing.
    virtual void viewDidChangeGlassEffectDiffusion() {}

    bool event(QEvent* event) override;

private:
    void recheckGlassDiffusion();

    bool isGlassDiffusionEnabled_ = false;
    platform::UserDefaults::Observation glassEffectDiffusionSubscription_;
};

} // namespace vardun
