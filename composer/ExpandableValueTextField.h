#pragma once

// The value field of a key-value row. A value shows each CR and LF as its
// picture (lineBreaksShown); whatever leaves the field (Copy and Cut by key
// or menu, the context menu, the X selection) holds the line breaks
// themselves, and breaks that come in (a paste, a drop) show as pictures.

#include <QClipboard>
#include <QLineEdit>

namespace vardun {

class ExpandableValueTextField final : public QLineEdit {
    Q_OBJECT

public:
    explicit ExpandableValueTextField(QWidget* parent = nullptr);

private:
    void restoreLineBreaks(QClipboard::Mode mode);
};

} // namespace vardun
