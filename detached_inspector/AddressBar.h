#pragma once

// The strip under a detached window's title: the method (a click copies the
// URL), the URL, the response status with its dot, and the flow's number (a
// click brings the flow back in its session window; the session's title is
// in its tooltip).

#include "core/desktop/SystemColor.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QToolButton;

namespace vardun {

class Flow;

// "Pending" before the response, else the code and its reason phrase; the
// dot is grey until then, the response's status colour afterwards.
struct AddressBarStatus {
    QString text;
    std::optional<SystemColor> color;
    static AddressBarStatus of(const Flow& flow);
};

class AddressBar final : public QWidget {
public:
    static constexpr int height = 35;

    AddressBar(std::shared_ptr<Flow> flow, QString sessionTitle, std::function<bool()> onRevealFlow,
               QWidget* parent = nullptr);

    // Reads the flow again (its response and status).
    void refresh();
    void copyURL();
    void revealFlow();

    QToolButton* methodButton() const { return methodButton_; }
    QToolButton* numberButton() const { return numberButton_; }
    QString urlText() const;
    QString statusText() const;
    // What the clicks need of the desktop; tests replace it.
    std::function<void(const QString&)> writeText;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::shared_ptr<Flow> flow_;
    QString sessionTitle_;
    std::function<bool()> onRevealFlow_;
    QToolButton* methodButton_;
    QLabel* urlLabel_;
    QLabel* statusLabel_;
    QToolButton* numberButton_;
    QColor statusColor_;
};

} // namespace vardun
