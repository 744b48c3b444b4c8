#pragma once

// The value field of a key-value row. It shows its value with each line
// break as a marker (lineBreaksShown) and reads it back after each edit
// (lineBreaksRestored), so what the user left alone keeps its characters.
// Whatever leaves the field (Copy and Cut by key or menu, the context menu,
// the X selection) holds the value's own characters, breaks included, and
// breaks that come in (a paste, a drop) show as markers.

#include <QClipboard>
#include <QLineEdit>

namespace vardun {

class ExpandableValueTextField final : public QLineEdit {
    Q_OBJECT

public:
    explicit ExpandableValueTextField(QWidget* parent = nullptr);

    // Shows `value`; nothing is read back until the user edits it.
    void setValue(const QString& value);
    const QString& value() const { return value_; }

signals:
    // The user changed the text; `value` is what it now stands for.
    void valueEdited(const QString& value);

private:
    void restoreLineBreaks(QClipboard::Mode mode);

    QString value_;
};

} // namespace vardun
