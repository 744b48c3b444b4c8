#pragma once

// The composer toolbar's outcome of the last call: a dot in the status
// code's colour and the code, or a red cross and "Error"; dimmed and not
// clickable while a newer call runs, grey while the window is inactive. A
// note about how the call went follows the code.

#include "composer/model/ResponseStatusModel.h"

#include <QAbstractButton>
#include <QFrame>

QT_BEGIN_NAMESPACE
class QVariantAnimation;
QT_END_NAMESPACE

namespace vardun {

class ResponseStatusIndicator final : public QAbstractButton {
    Q_OBJECT

public:
    explicit ResponseStatusIndicator(ResponseStatusModel& model, QWidget* parent = nullptr);

    // What is drawn, for the tests and the accessible name.
    QString statusText() const;
    QColor markColor() const;
    // What the content fades to; the opacity drawn reaches it in 0.2 s.
    double contentOpacity() const;
    double drawnOpacity() const { return drawnOpacity_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void fadeToContentOpacity();

    ResponseStatusModel& model_;
    QVariantAnimation* fade_;
    double drawnOpacity_ = 1.0;
};

// "Request Incomplete" and the failure's message, under the indicator.
class StatusErrorPopover final : public QFrame {
    Q_OBJECT

public:
    StatusErrorPopover(const QString& message, QWidget* parent);
    // Shows it under `anchor`; it closes on a click elsewhere.
    void showBelow(QWidget& anchor);
};

} // namespace vardun
