#pragma once

#include <QWidget>

namespace vardun {

// The dot on the tab of the active session: red while it records, grey
// while paused.
class ActiveSessionTabIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit ActiveSessionTabIndicator(QWidget* parent = nullptr);

    bool isRecording() const { return isRecording_; }
    void setRecording(bool recording);

    QSize sizeHint() const override { return {11, 11}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The colour the dot is drawn in now.
    QColor dotColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateTexts();

    bool isRecording_ = false;
};

} // namespace vardun
