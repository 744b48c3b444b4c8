#pragma once

#include "composer/model/KeyValueItem.h"

#include <QObject>

namespace vardun {

// The rows of one key-value editor (URL parameters, headers, form fields)
// without their views: always ending in the blank trailing row the user
// types into to add a row. Main thread only.
class KeyValueList : public QObject {
    Q_OBJECT

public:
    enum class KeyTrimming { none, spaces };

    explicit KeyValueList(KeyTrimming trimming = KeyTrimming::none, QObject* parent = nullptr);

    // The rows in display order, the trailing row included.
    const KeyValueItems& models() const { return models_; }
    // Replaces every row; a blank trailing row is added unless the last is one.
    void setModels(KeyValueItems models);
    bool isTrailing(int index) const { return index == static_cast<int>(models_.size()) - 1; }
    // Whether any row holds a key or a value, switched on or not.
    bool hasContent() const { return anyHasContent(models_); }

    // Typing into a row. Text in the trailing row switches it on and adds a
    // new blank row under it.
    void setKey(int index, const QString& key);
    void setValue(int index, const QString& value);
    void setEnabled(int index, bool enabled);
    // The trailing row is never removed.
    void remove(int index);
    // Moves a row before the row now at `to`; never the trailing row, never
    // past it.
    void move(int from, int to);

    // Copies (new ids) of the draft's rows.
    void load(const KeyValueItems& rows);
    // Copies of the rows switched on that have a key, for the draft; with
    // trimming, every key is trimmed of spaces first, in the list too.
    KeyValueItems committedRows();

signals:
    void rowsReset();
    void rowInserted(int index);
    void rowRemoved(int index);
    void rowMoved(int from, int to);
    // A row's switch changed: by setEnabled, or as text reached the
    // trailing row.
    void rowEnabledChanged(int index);

private:
    void grow(int index);

    KeyTrimming trimming_;
    KeyValueItems models_;
};

} // namespace vardun
