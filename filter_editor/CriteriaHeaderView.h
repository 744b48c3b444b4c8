#pragma once

// The line above the criteria: how they combine ("All", "Any", "None"), the
// Options button with the filter's two options in a pop-up (each with its
// help), and Arrange. Writes straight into the edited filter.

#include <QAbstractButton>
#include <QWidget>

#include <memory>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
QT_END_NAMESPACE

namespace vardun {

class FilterRule;

// A round button with a gear: accent-filled with a full-strength gear while
// an option is on, plain with a dimmed gear while both are off.
class CriteriaOptionsButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit CriteriaOptionsButton(QWidget* parent = nullptr);
    bool isProminent() const { return prominent_; }
    void setProminent(bool prominent);
    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool prominent_ = false;
};

class CriteriaHeaderView : public QWidget {
    Q_OBJECT

public:
    explicit CriteriaHeaderView(std::shared_ptr<FilterRule> rule, QWidget* parent = nullptr);

    QComboBox* modifierPopUp() const { return modifierPopUp_; }
    CriteriaOptionsButton* optionsButton() const { return optionsButton_; }
    QPushButton* arrangeButton() const { return arrangeButton_; }
    // The options pop-up, made on first use; its two toggles.
    QFrame* optionsPopover();
    QCheckBox* sameSubjectToggle();
    QCheckBox* wildcardToggle();
    void showOptions();

    static const QString sameSubjectLabel;
    static const QString sameSubjectHelp;
    static const QString wildcardLabel;
    static const QString wildcardHelp;

signals:
    void arrangeRequested();

private:
    void updateOptionsButton();
    QWidget* makeOptionLine(QCheckBox* toggle, const QString& label, const QString& help);

    std::shared_ptr<FilterRule> rule_;
    QComboBox* modifierPopUp_;
    CriteriaOptionsButton* optionsButton_;
    QPushButton* arrangeButton_;
    QFrame* optionsPopover_ = nullptr;
    QCheckBox* sameSubjectToggle_ = nullptr;
    QCheckBox* wildcardToggle_ = nullptr;
};

} // namespace vardun
