#pragma once

// The notice floated over a body's text when only its first part is shown:
// a pair of scissors and a line such as "Showing first 64 KB". It fades in
// and out (0.18 s) as its state switches; its owner places it and hides it
// again after a while.

#include <QObject>
#include <QString>
#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;

namespace vardun {

class Message;

// The switch of one notice, shared by its owner and the view. Setting the
// value it holds notifies no one.
class ContentLimitHUDState : public QObject {
    Q_OBJECT

public:
    explicit ContentLimitHUDState(QObject* parent = nullptr) : QObject(parent) {}

    bool isVisible() const { return isVisible_; }
    void setVisible(bool visible);

signals:
    void visibilityChanged(bool visible);

private:
    bool isVisible_ = false;
};

class ContentLimitHUD : public QWidget {
    Q_OBJECT

public:
    static constexpr int fadeMilliseconds = 180;

    ContentLimitHUD(ContentLimitHUDState* state, const QString& message, QWidget* parent = nullptr);

    QString message() const;
    void setMessage(const QString& message);
    // The opacity the fade is heading for: 1 while visible, else 0.
    double targetOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void follow(bool visible);

    QLabel* label_;
    QGraphicsOpacityEffect* opacity_;
    QPropertyAnimation* fade_;
};

// "Showing first " and the limit's name as the setting names it
// (bodySizeLimitName: "Showing first 64 KB").
QString contentLimitMessage(qint64 limitBytes);

// The limit that cut what a message's body text shows: the recorded length
// when the record limit cut the body (the limit in force when it was
// recorded), else the engine's text limit when the text was cut there; none
// when `textTrimmed` is false. The smaller of the two when both apply. A body
// the file it came from held only part of was cut by no limit (the line
// above the text tells what the file left out): none, unless the text limit
// cut what the file held.
std::optional<qint64> contentLimitInForce(const Message& message, bool textTrimmed);

} // namespace vardun
