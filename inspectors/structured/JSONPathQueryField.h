#pragma once

// The JSON tab's query field. Tab puts the base path (the path of the
// container last selected in the whole tree) in front of the typed text
// and sends the new text on at once; it never moves the focus nor inserts
// a tab character.

#include <QLineEdit>

namespace vardun {

class JSONPathQueryField final : public QLineEdit {
    Q_OBJECT

public:
    explicit JSONPathQueryField(QWidget* parent = nullptr);

    const QString& prefixString() const { return prefixString_; }
    void setPrefixString(const QString& prefix) { prefixString_ = prefix; }

    // The prefix in front of the text, unless it is empty or the text
    // already begins with it: then a beep and false.
    bool completePrefix();

signals:
    // The text was completed (sent as a typed text is once typing pauses).
    void prefixCompleted();

protected:
    bool event(QEvent* event) override;

private:
    QString prefixString_;
};

} // namespace vardun
