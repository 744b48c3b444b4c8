#pragma once

#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <functional>

namespace vardun {

// A port number field. With live update it commits at each edit; without,
// on Return and when it loses the focus with an edit. What is not a port in
// 0...65535 is never stored: the field goes back to the stored port. It
// shows the stored port whenever it holds no uncommitted edit.
class PortField : public QLineEdit {
    Q_OBJECT
public:
    PortField(bool liveUpdate, std::function<qint64()> read, std::function<void(qint64)> write,
              QWidget* parent = nullptr);

    // The stored port changed: shown unless the field holds an edit.
    void portChanged();
    void commit();
    // Below it, typed ports are refused (the listener's 0, which means
    // automatic, is chosen with its own check box).
    void setLowestPort(qint64 port) { lowestPort_ = port; }

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool liveUpdate_;
    qint64 lowestPort_ = 0;
    std::function<qint64()> read_;
    std::function<void(qint64)> write_;
};

// Records the shortcut that brings Vardun to the front: one combination,
// taken only when the desktop may hold it for every program
// (GlobalShortcut::isUsableCombination); another is refused with a beep.
// Escape gives up the recording (the stored shortcut shows again, the
// recorder lets go of the focus); Backspace or Delete clears the shortcut.
// editingFinished() follows each shortcut recorded or cleared.
class ShortcutRecorder : public QKeySequenceEdit {
    Q_OBJECT
public:
    explicit ShortcutRecorder(const QKeySequence& stored, QWidget* parent = nullptr);

signals:
    // A combination was refused; `why` says what a shortcut needs.
    void refused(const QString& why);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QKeySequence stored_;
};

// A host list typed as plain text in a fixed-width font, stored exactly as
// typed at every keystroke.
class HostsEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit HostsEditor(std::function<void(const QString&)> write, QWidget* parent = nullptr);

    // Replaces the text only when it differs, so the caret and the undo
    // history survive an update that brings the same text.
    void showText(const QString& text);

private:
    std::function<void(const QString&)> write_;
    bool showing_ = false;
};

} // namespace vardun
