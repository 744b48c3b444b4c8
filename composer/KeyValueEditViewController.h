#pragma once

// The list editor of the composer's URL parameters, headers and form
// fields: one row per item (a switch, the key, the value, remove), the
// blank trailing row that grows the list.

#include "composer/ExpandableValueTextField.h"
#include "composer/model/KeyValueList.h"
#include "composer/model/RequestDraft.h"

#include <QWidget>

#include <optional>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
QT_END_NAMESPACE

namespace vardun {

struct KeyValueEditViewConfiguration {
    QString keyInputPlaceholder;
    int bottomInset = 0;
};

class KeyValueEditViewController;

// One row's controls.
class KeyValueEditViewItem final : public QWidget {
    Q_OBJECT

public:
    KeyValueEditViewItem(KeyValueEditViewController& list, std::shared_ptr<KeyValueItem> model,
                         const QString& keyPlaceholder);

    const std::shared_ptr<KeyValueItem>& model() const { return model_; }
    QCheckBox* checkBox() const { return checkBox_; }
    QLineEdit* keyField() const { return keyField_; }
    ExpandableValueTextField* valueField() const { return valueField_; }
    // Opens the value in the larger editor sheet.
    QToolButton* expandButton() const { return expandButton_; }
    QToolButton* removeButton() const { return removeButton_; }
    // The switch and remove are for real rows only.
    void setTrailing(bool trailing);
    // The check box shows the row's switch as the list has it.
    void showEnabled();

protected:
    // A drag from the row's margins (not its fields) moves the row.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint pressPosition_;
    bool pressed_ = false;

    void showExpandedValueEditor();

    KeyValueEditViewController& list_;
    std::shared_ptr<KeyValueItem> model_;
    QCheckBox* checkBox_;
    QLineEdit* keyField_;
    ExpandableValueTextField* valueField_;
    QToolButton* expandButton_;
    QToolButton* removeButton_;
};

class KeyValueEditViewController : public QWidget {
    Q_OBJECT

public:
    explicit KeyValueEditViewController(KeyValueEditViewConfiguration configuration,
                                        KeyValueList::KeyTrimming trimming = KeyValueList::KeyTrimming::none,
                                        QWidget* parent = nullptr);

    KeyValueList& list() { return list_; }
    const KeyValueItems& models() const { return list_.models(); }
    void setModels(KeyValueItems models) { list_.setModels(std::move(models)); }
    bool hasContent() const { return list_.hasContent(); }
    // The row widgets in order.
    QList<KeyValueEditViewItem*> items() const;
    // The MIME type of a dragged row: the application's identifier and
    // ".ComposerKeyValueEditor"; its data is the row's id.
    static QString rowMimeType();
    // Where a row dropped at `y` of the rows' view goes: the row before
    // which it lands.
    int dropIndexAt(int y) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class KeyValueEditViewItem;
    int indexOf(const KeyValueItem* model) const;
    void rebuild();
    KeyValueEditViewItem* makeItem(int index);
    void refreshTrailing();
    void startDrag(KeyValueEditViewItem& row);
    void showDropGap(std::optional<int> index);

    KeyValueEditViewConfiguration configuration_;
    KeyValueList list_;
    QScrollArea* scrollArea_;
    QWidget* rowsView_;
    QVBoxLayout* rowsLayout_;
    QWidget* dropGap_;
    // The row being dragged out of this list; drags of other lists are
    // never dropped here.
    std::optional<int> draggedIndex_;
};

// The "URL Params" tab: the draft's parameters, keys as typed.
class URLParamsEditViewController final : public KeyValueEditViewController {
    Q_OBJECT

public:
    explicit URLParamsEditViewController(QWidget* parent = nullptr);
    void load(const RequestDraft& draft) { list().load(draft.urlParameters); }
    void commit(RequestDraft& draft) { draft.urlParameters = list().committedRows(); }
};

// The "Headers" tab: the draft's headers, keys trimmed of spaces.
class HeadersEditViewController final : public KeyValueEditViewController {
    Q_OBJECT

public:
    explicit HeadersEditViewController(QWidget* parent = nullptr);
    void load(const RequestDraft& draft) { list().load(draft.headers); }
    void commit(RequestDraft& draft) { draft.headers = list().committedRows(); }
};

} // namespace vardun
