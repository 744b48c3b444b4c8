#pragma once

// The "Body" tab: one editor per kind of body ("None", "Form", "Text",
// "Hex", "File"), each made when its tab is first shown and kept with its
// contents; only the selected editor's body is sent.

#include "composer/EditorNavigationControl.h"
#include "composer/KeyValueEditViewController.h"
#include "composer/model/RequestDraft.h"
#include "foundation/settings_keys/RawValueEnum.h"
#include "ui_common/NavigationControlBar.h"

#include <QWidget>

#include <map>

QT_BEGIN_NAMESPACE
class QLabel;
class QPushButton;
class QStackedWidget;
QT_END_NAMESPACE

namespace vardun {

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
};

class FormEditViewController final : public KeyValueEditViewController, public BodyEditing {
    Q_OBJECT

public:
    explicit FormEditViewController(QWidget* parent = nullptr);
    bool hasContent() const override { return KeyValueEditViewController::hasContent(); }
    void load(const RequestBody& body) override;
    RequestBody makeBody() const override;
};

// A file chosen on disk, sent as it is when the call goes.
class FileUploadViewController final : public QWidget, public BodyEditing {
    Q_OBJECT

public:
    explicit FileUploadViewController(QWidget* parent = nullptr);
    const QString& path() const { return path_; }
    void setPath(const QString& path);
    QLabel* descriptionLabel() const { return description_; }
    bool hasContent() const override { return !path_.isEmpty(); }
    void load(const RequestBody& body) override;
    RequestBody makeBody() const override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void chooseFile();

    QString path_;
    QLabel* description_;
    QPushButton* chooseButton_;
};

class BodyNavigationControl final : public EditorNavigationControl {
    Q_OBJECT

public:
    using EditorNavigationControl::EditorNavigationControl;
    bool drawsBackgroundWhenInactive() const override { return false; }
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
    explicit BodyEditViewController(QWidget* parent = nullptr);

    BodyTabBarController* tabBar() const { return tabBar_; }
    // The editor of a tab, once shown.
    BodyEditing* editor(BodyEditTab tab) const;

    bool hasContent() const;
    void load(const RequestDraft& draft);
    void commit(RequestDraft& draft) const;

private:
    void showTab(BodyEditTab tab);

    BodyTabBarController* tabBar_;
    QStackedWidget* stack_;
    std::map<BodyEditTab, QWidget*> editors_;
    RequestBody currentBody_;
};

} // namespace vardun
