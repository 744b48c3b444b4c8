#pragma once

// The details under each check's header: what the check found and the
// buttons of its fix, whose failures are shown through the alert presenter
// given. Each is made anew from the model's current record.

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QToolButton;

namespace vardun {

class AlertPresenter;
class StatusCenterViewModel;

// Where the details' buttons lead outside the window: the application's
// settings window's panes, a test's own in tests.
struct StatusCenterActions {
    std::function<void()> showProxiesPane;
    std::function<void()> showCertificatesPane;
    std::function<void()> showGeneralPane;
};

namespace status_center {

QWidget* makeProxyServerDetails(StatusCenterViewModel& model, const StatusCenterActions& actions);
QWidget* makeCACertificateDetails(StatusCenterViewModel& model, const StatusCenterActions& actions,
                                  AlertPresenter& alerts);
QWidget* makeHelperToolDetails(StatusCenterViewModel& model, const StatusCenterActions& actions,
                               AlertPresenter& alerts);
QWidget* makeSystemProxyDetails(StatusCenterViewModel& model, AlertPresenter& alerts);
QWidget* makeRulesDetails(StatusCenterViewModel& model, AlertPresenter& alerts);

// The button that shows a rule file's path (and position) in a popover; it
// neither opens nor reveals the file.
class RulesFilePathButton final : public QFrame {
    Q_OBJECT

public:
    RulesFilePathButton(QString filePath, std::optional<QString> position, QWidget* parent = nullptr);

    QToolButton* button() const { return button_; }
    // The popover while it is shown.
    QFrame* popover() const { return popover_.data(); }

private:
    void toggle();

    QString filePath_;
    std::optional<QString> position_;
    QToolButton* button_;
    QPointer<QFrame> popover_;
};

// One line of text cut at its end to the width it is given; text() keeps
// the whole, which is what a copy takes. Shrinks to an ellipsis, never
// wider than its text.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    // What is painted at the current width.
    QString displayedText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A horizontal line of 2-point dashes between rule issues.
class DashedDivider final : public QWidget {
    Q_OBJECT

public:
    explicit DashedDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace status_center
} // namespace vardun
