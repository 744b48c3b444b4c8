#pragma once

// The "Options" tab: how the request goes (version, default User-Agent,
// redirects, certificate validation, time-out), edited straight into the
// draft's options and remembered for the next composer.

#include "composer/model/RequestOptions.h"

#include <QWidget>

QT_BEGIN_NAMESPACE
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
QT_END_NAMESPACE

namespace vardun {

// The time-out row: a field ("No timeout" when empty), a stepper (Alt steps
// by 5, up to an hour) and the unit.
class TimeoutPicker final : public QWidget {
    Q_OBJECT

public:
    explicit TimeoutPicker(RequestOptions& options, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QLabel* unit() const { return unit_; }
    void increment(bool altHeld);
    void decrement(bool altHeld);

private:
    void refresh();

    RequestOptions& options_;
    QLineEdit* field_;
    QToolButton* up_;
    QToolButton* down_;
    QLabel* unit_;
};

class RequestOptionsViewController final : public QWidget {
    Q_OBJECT

public:
    explicit RequestOptionsViewController(RequestOptions& options, QWidget* parent = nullptr);

    QComboBox* versionPicker() const { return versionPicker_; }
    QCheckBox* defaultUserAgentToggle() const { return userAgent_; }
    QCheckBox* followRedirectsToggle() const { return followRedirects_; }
    QCheckBox* validateTLSToggle() const { return validateTLS_; }
    TimeoutPicker* timeoutPicker() const { return timeout_; }

private:
    RequestOptions& options_;
    QComboBox* versionPicker_;
    QCheckBox* userAgent_;
    QCheckBox* followRedirects_;
    QCheckBox* validateTLS_;
    TimeoutPicker* timeout_;
};

} // namespace vardun
