#pragma once

// A section's header: a title button with a disclosure arrow, and a
// separator line above it. The arrow of an expanded section shows only
// while the pointer is over the header; a collapsed one always shows it.

#include <QWidget>

#include <functional>

class QFrame;
class QToolButton;

namespace vardun {

class StackItemHeaderViewController final : public QWidget {
    Q_OBJECT

public:
    enum class State { on, off };

    explicit StackItemHeaderViewController(bool showsSeparator, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // Called by the title button.
    std::function<void()> disclose;
    // Up arrow when on (expanded), down arrow when off.
    void updateDisclosure(State state);

    QToolButton* titleButton() const { return titleButton_; }
    QFrame* separator() const { return separator_; }
    State state() const { return state_; }
    bool isArrowShown() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showArrow(bool shown);

    QFrame* separator_;
    QToolButton* titleButton_;
    State state_ = State::on;
    bool hovered_ = false;
};

} // namespace vardun
