#pragma once

// The two controls above the rules sidebar and the add-profile sheet. The
// profile pop-up shows the displayed profile with a dot, mint when it is
// the active one and grey otherwise; the square action button opens the
// profile actions. Both draw themselves on a rounded bezel and dim to half
// opacity while their window is not the active one.

#include "rules_window/model/AddProfileSheetModel.h"

#include <QComboBox>
#include <QDialog>
#include <QToolButton>

#include <memory>
#include <optional>

class QLineEdit;
class QRadioButton;

namespace vardun {

class ProfilePicker final : public QComboBox {
    Q_OBJECT

public:
    explicit ProfilePicker(QWidget* parent = nullptr);

    // The profile active on disk; "Default" at first.
    const std::optional<QString>& activeProfile() const { return activeProfile_; }
    void setActiveProfile(const std::optional<QString>& name);
    // The shown profile is the active one (both none counts as equal).
    bool showsActiveProfile() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::optional<QString> activeProfile_ = QStringLiteral("Default");
};

class ProfileActionButton final : public QToolButton {
    Q_OBJECT

public:
    explicit ProfileActionButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(24, 24); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// The sheet: "New Profile", the name, New or Duplicate and, to duplicate,
// the source. Ends with 0 for "Cancel" (or Escape) and 1 for "Create",
// which is enabled only while the model allows it. "Create" is the default
// button: Return creates while it is enabled and does nothing otherwise.
// The sheet shares its model, which its opener may let go of as it ends.
class AddProfileSheet final : public QDialog {
    Q_OBJECT

public:
    AddProfileSheet(std::shared_ptr<AddProfileSheetModel> model, const QStringList& profileNames,
                    QWidget* parent = nullptr);

    QLineEdit* nameField() const { return nameField_; }
    QPushButton* createButton() const { return createButton_; }
    QComboBox* sourcePicker() const { return sourcePicker_; }
    QRadioButton* duplicateButton() const { return duplicateButton_; }

private:
    void update();

    std::shared_ptr<AddProfileSheetModel> model_;
    QLineEdit* nameField_;
    QRadioButton* freshButton_;
    QRadioButton* duplicateButton_;
    QWidget* sourceRow_;
    QComboBox* sourcePicker_;
    QPushButton* createButton_;
};

} // namespace vardun
