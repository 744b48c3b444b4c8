#pragma once

#include <QWidget>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;

namespace vardun {

// The Display & Editing pane: the appearance, the tables' font, and the
// font and indentation of the inspectors' viewers and of the editors (one
// set of rows, for the target chosen above them).
class DisplayEditingPane : public QWidget {
    Q_OBJECT
public:
    enum class Target { viewer, editor };

    explicit DisplayEditingPane(QWidget* parent = nullptr);

    Target target() const { return target_; }
    void setTarget(Target target);

    // The family and size picked in the font dialog, for the target chosen
    // when "Select..." was pressed. A proportional font asks first.
    void applyPickedFont(Target target, const QString& family, double pointSize, bool fixedPitch);
    // Answers whether a proportional font may be used (tests replace it).
    void setProportionalFontPromptForTesting(std::function<bool()> prompt) { proportionalPrompt_ = std::move(prompt); }

private:
    void showTarget();
    void selectFont();

    Target target_ = Target::viewer;
    QButtonGroup* targets_ = nullptr;
    QLineEdit* fontName_ = nullptr;
    QSlider* fontSize_ = nullptr;
    QLabel* fontSizeText_ = nullptr;
    QComboBox* indentStyle_ = nullptr;
    QSpinBox* tabWidth_ = nullptr;
    QSpinBox* indentWidth_ = nullptr;
    QLabel* tabWidthUnit_ = nullptr;
    QLabel* indentWidthUnit_ = nullptr;
    QCheckBox* scrollBeyondLastLine_ = nullptr;
    std::function<bool()> proportionalPrompt_;
};

} // namespace vardun
