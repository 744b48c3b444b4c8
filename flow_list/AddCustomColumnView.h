#pragma once

// The window-modal dialog that adds a header column: which headers, the
// header's name and the column's title, written straight into the column
// it edits. Add (the default button while a header name is given) tidies
// the values and ends with 1; Cancel and Escape end with 0.

#include <QDialog>

#include <memory>

#include "foundation/utils/Cancellable.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace vardun {

class FlowListCustomColumn;

class AddCustomColumnView final : public QDialog {
    Q_OBJECT

public:
    enum class FocusableField { collection, headerName, columnTitle };

    AddCustomColumnView(std::shared_ptr<FlowListCustomColumn> data, QWidget* parent = nullptr);

    const std::shared_ptr<FlowListCustomColumn>& data() const { return data_; }

    QComboBox* collectionPopUp() const { return collection_; }
    QLineEdit* headerNameField() const { return headerName_; }
    QLineEdit* columnTitleField() const { return columnTitle_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

    void add();
    void cancel();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Moving into the empty title field proposes the capitalised header name.
    void prefillColumnTitle();
    void updateAddButton();

    std::shared_ptr<FlowListCustomColumn> data_;
    QComboBox* collection_;
    QLineEdit* headerName_;
    QLineEdit* columnTitle_;
    QPushButton* cancelButton_;
    QPushButton* addButton_;
    AnyCancellable dataChanges_;
};

} // namespace vardun
