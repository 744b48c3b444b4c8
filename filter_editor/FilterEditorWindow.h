#pragma once

// The custom filter editor: one window per filter being edited, not modal.
// It edits a copy of the filter (FilterEditorModel) and stores it through
// the saver before it closes: a failed store keeps the window open with the
// reason. It calls its completion once, when it closes, with how it closed
// and the copy. Closing with unsaved changes asks first.

#include "filter_editor/model/FilterEditorModel.h"
#include "ui_common/WindowCloseConfirmation.h"

#include <QWidget>

#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QLabel;
class QScrollArea;
QT_END_NAMESPACE

namespace vardun {

class CriteriaListView;
class IconBuilder;
class LegacyTitlebarButton;
class TitlebarIconButton;
class TitlebarTextField;

struct FilterEditorOptions {
    AlertSheetPresenter alertPresenter = presentAlertSheet;
    // Shows a notice that came with a successful store, after the window
    // closed; null: an information box of its own.
    std::function<void(const QString&)> noticePresenter;
};

class FilterEditorWindow : public QWidget {
    Q_OBJECT

public:
    using Completion = std::function<void(FilterEditorResponse, const std::shared_ptr<FilterRule>&)>;

    // Deletes itself once closed.
    FilterEditorWindow(std::shared_ptr<const FilterRule> rule, FilterEditorModel::Saver saver,
                       FilterEditorOptions options = {});
    ~FilterEditorWindow() override;

    // Replaces any earlier completion and shows the window in front.
    void showEditor(Completion completion);

    FilterEditorModel& model() { return model_; }
    TitlebarTextField* nameField() const { return nameField_; }
    TitlebarIconButton* iconButton() const { return iconButton_; }
    LegacyTitlebarButton* saveButton() const { return saveButton_; }
    CriteriaListView* criteriaList() const { return list_; }
    // Why the last save failed; hidden when it did not.
    QLabel* messageLabel() const { return messageLabel_; }
    // The icon pop-up while it shows.
    IconBuilder* iconBuilder() const;

    // Closes as the user's close would, asking first about unsaved changes,
    // and answers whether the window closed: at once, or when the question
    // is answered. A quit waits on this.
    void requestClose(std::function<void(bool closed)> reply);

    // The Save button and the save command.
    void save();
    void toggleIconBuilder();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void nameEdited(const QString& text);
    void updateTitleAndWidth();
    void updateBackground();
    void answerCloseRequest(bool closed);

    FilterEditorModel model_;
    FilterEditorModel::Saver saver_;
    FilterEditorOptions options_;
    WindowCloseConfirmation closeConfirmation_;
    Completion completion_;
    std::function<void(bool)> closeReply_;
    bool completed_ = false;
    bool closingForSave_ = false;
    TitlebarIconButton* iconButton_;
    TitlebarTextField* nameField_;
    LegacyTitlebarButton* saveButton_;
    QLabel* messageLabel_;
    QScrollArea* scrollArea_;
    CriteriaListView* list_;
    QWidget* iconPopover_ = nullptr;
};

} // namespace vardun
