#pragma once

// The "Body" tab: one editor per kind of body ("None", "Form", "Text",
// "Hex", "File"), each made when its tab is first shown and kept with its
// contents; only the selected editor's body is sent.

#include "composer/ComposerDrawing.h"
#include "composer/EditorNavigationControl.h"
#include "composer/KeyValueEditViewController.h"
#include "composer/model/RequestDraft.h"
#include "foundation/settings_keys/RawValueEnum.h"
#include "ui_common/NavigationControlBar.h"

#include <QComboBox>
#include <QWidget>

#include <map>

QT_BEGIN_NAMESPACE
class QDragEnterEvent;
class QDragLeaveEvent;
class QDropEvent;
class QLabel;
class QToolButton;
class QPushButton;
class QStackedWidget;
QT_END_NAMESPACE

namespace vardun {

class AlertPresenter;

enum class BodyEditTab { none, form, text, hex, file };

template <>
struct RawValues<BodyEditTab> {
    static constexpr std::array<std::pair<BodyEditTab, const char*>, 5> cases {{
        {BodyEditTab::none, "None"},
        {BodyEditTab::form, "Form"},
        {BodyEditTab::text, "Text"},
        {BodyEditTab::hex, "Hex"},
        {BodyEditTab::file, "File"},
    }};
};

BodyEditTab bodyEditTab(const RequestBody& body);

// What the body host asks of each editor.
class BodyEditing {
public:
    virtual ~BodyEditing() = default;
    // Controls of the editor's own, beside the kinds while it is shown.
    virtual QWidget* leadingAccessory() { return nullptr; }
    virtual QWidget* trailingAccessory() { return nullptr; }
    virtual bool hasContent() const = 0;
    // Shows a body of the editor's kind; any other empties the editor.
    virtual void load(const RequestBody& body) = 0;
    // Throws what keeps the body from being sent.
    virtual RequestBody makeBody() const = 0;
};

class NoBodyViewController final : public QWidget, public BodyEditing {
    Q_OBJECT

public:
    explicit NoBodyViewController(QWidget* parent = nullptr);
    bool hasContent() const override { return false; }
    void load(const RequestBody&) override {}
    RequestBody makeBody() const override { return {}; }

    QLabel* imageLabel() const { return image_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // The box takes the secondary text colour of the palette, light or dark.
    void drawImage();

    QLabel* image_;
};

class FormEditViewController final : public KeyValueEditViewController, public BodyEditing {
    Q_OBJECT

public:
    explicit FormEditViewController(QWidget* parent = nullptr);
    bool hasContent() const override { return KeyValueEditViewController::hasContent(); }
    void load(const RequestBody& body) override;
    RequestBody makeBody() const override;
};

// The zone of the file editor: a rounded bezel with a dashed border, gray
// at rest, accent-coloured while files are dragged over it and pink while
// the drag carries something that cannot be a body (a folder, a device, a
// FIFO), which it refuses. It takes local files only, the first of several.
class FileDropZone final : public QWidget {
    Q_OBJECT

public:
    explicit FileDropZone(QWidget* parent = nullptr);

    bool isDraggingOver() const { return isDraggingOver_; }
    bool isDraggingDirectory() const { return isDraggingDirectory_; }
    QColor borderColor() const;
    double borderWidth() const { return isDraggingOver_ || isDraggingDirectory_ ? 2 : 1; }

signals:
    void fileDropped(const QString& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDragging(bool over, bool directory);

    bool isDraggingOver_ = false;
    bool isDraggingDirectory_ = false;
};

// The "File" body: a file dropped on the zone or chosen, shown with its
// type's icon, its name (with a button that shows it in its folder) and
// its size as it is now; sent as it is when the call goes. No file: no
// body.
class FileUploadViewController final : public QWidget, public BodyEditing {
    Q_OBJECT

public:
    static constexpr int kNameMaxWidth = 400;

    explicit FileUploadViewController(QWidget* parent = nullptr);
    const QString& path() const { return path_; }
    // Only a regular file is taken; anything else leaves the editor as it was.
    void selectFile(const QString& path);
    void removeFile();
    bool hasContent() const override { return !path_.isEmpty(); }
    void load(const RequestBody& body) override;
    RequestBody makeBody() const override;

    FileDropZone* dropZone() const { return zone_; }
    QLabel* previewLabel() const { return preview_; }
    QLabel* placeholderLabel() const { return placeholder_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* sizeLabel() const { return size_; }
    QToolButton* revealButton() const { return reveal_; }
    QPushButton* removeButton() const { return removeButton_; }
    QPushButton* chooseButton() const { return chooseButton_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void chooseFile();
    void revealFile();

    QString path_;
    FileDropZone* zone_;
    QLabel* preview_;
    QLabel* placeholder_;
    QWidget* nameRow_;
    QLabel* name_;
    QToolButton* reveal_;
    QLabel* size_;
    QPushButton* removeButton_;
    QPushButton* chooseButton_;
};

class BodyNavigationControl final : public EditorNavigationControl {
    Q_OBJECT

public:
    using EditorNavigationControl::EditorNavigationControl;
    bool drawsBackgroundWhenInactive() const override { return false; }
};

// The pop-up of a body editor's accessory beside the strip: its title and a
// small up-down chevron in the strip's label colour over a capsule in the
// strip's background; in an inactive window no capsule and the title at
// half strength.
class BodyTabBarPopUpButton final : public QComboBox {
    Q_OBJECT

public:
    static constexpr int kTitleLeading = 10;
    static constexpr int kIndicatorLeading = 8;
    static constexpr int kIndicatorTrailing = 8;
    static constexpr QSize kIndicatorSize {7, 10};

    struct Appearance {
        std::optional<QColor> capsule;
        QColor label;
    };

    explicit BodyTabBarPopUpButton(QWidget* parent = nullptr);

    Appearance appearance() const;
    // The title's width, its margins and the chevron's; 24 high.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

public:
    // Pressed while its menu is open.
    void showPopup() override;
    void hidePopup() override;

private:
    CapsulePopUpLook look() const;

    bool isPressed_ = false;
};

// The strip of body kinds with the selected editor's accessories.
class BodyTabBarController final : public NavigationControlController, public NavigationControlControllerDelegate {
    Q_OBJECT

public:
    explicit BodyTabBarController(QWidget* parent = nullptr);
    // Hands the accessories back to their editors.
    ~BodyTabBarController() override;

    std::optional<BodyEditTab> selectedTab() const;
    void configureTabs(BodyEditTab selected);
    // Selects without the delegate and tells of the tab as a pick would.
    void selectTab(BodyEditTab tab);
    void setAccessories(QWidget* leading, QWidget* trailing);
    void navigationControlControllerDidSelect(NavigationControlController& controller,
                                              const NavigationItem& item) override;

signals:
    void tabSelected(BodyEditTab tab);

protected:
    void adjustNavigationControl() override;

private:
    BodyNavigationControl* control_;
    QWidget* leadingSlot_;
    QWidget* trailingSlot_;
};

class BodyEditViewController final : public QWidget {
    Q_OBJECT

public:
    // `alerts` (the text editor's questions) outlives the editors.
    explicit BodyEditViewController(AlertPresenter& alerts, QWidget* parent = nullptr);

    BodyTabBarController* tabBar() const { return tabBar_; }
    // The editor of a tab, once shown.
    BodyEditing* editor(BodyEditTab tab) const;

    bool hasContent() const;
    void load(const RequestDraft& draft);
    void commit(RequestDraft& draft) const;

private:
    void showTab(BodyEditTab tab);

    AlertPresenter& alerts_;
    BodyTabBarController* tabBar_;
    QStackedWidget* stack_;
    std::map<BodyEditTab, QWidget*> editors_;
    RequestBody currentBody_;
};

} // namespace vardun
