#pragma once

#include "foundation/settings_keys/ExternalProxySettings.h"
#include "settings/model/ExternalProxiesEditor.h"

#include <QDialog>
#include <QRect>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;

namespace vardun {

class HostsEditor;
class PortField;

// Where the sheet goes: the top left corner of its frame and the size of
// its contents (the frame adds frameExtraHeight). Its natural height unless
// the screen's available area is lower; its top on the window's contents'
// top unless that puts its bottom off the screen; centred on the window.
QRect externalProxiesSheetGeometry(int naturalHeight, int width, const QRect& owner, const QRect& screen,
                                   int frameExtraHeight);

// The upstream proxies: a private copy of the stored settings edited in
// place; "OK" stores passwords, then the settings; "Cancel" drops the copy.
class ExternalProxiesSheet : public QDialog {
    Q_OBJECT
public:
    explicit ExternalProxiesSheet(QWidget* parent = nullptr);

    ExternalProxiesEditor& editor() { return editor_; }
    void selectType(ExternalProxyType type);
    // "OK": true when stored and closed; a failure is shown and the sheet stays.
    bool commit();
    void setErrorPresenterForTesting(std::function<void(const QString&)> show) { showError_ = std::move(show); }

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void fitToWindow();
    int frameExtraHeight() const { return frameGeometry().height() - height(); }
    void showConfig();
    ExternalProxyConfig& config() const;

    ExternalProxiesEditor editor_;
    ExternalProxyType type_ = ExternalProxyType::http;
    QScrollArea* scroll_ = nullptr;
    // The title bar and edges the sheet was last fitted with.
    int fittedFrameExtra_ = -1;
    QListWidget* types_ = nullptr;
    QLineEdit* host_ = nullptr;
    PortField* port_ = nullptr;
    QCheckBox* requiresAuthentication_ = nullptr;
    QLabel* usernameLabel_ = nullptr;
    QLabel* passwordLabel_ = nullptr;
    QLineEdit* username_ = nullptr;
    QLineEdit* password_ = nullptr;
    std::function<void(const QString&)> showError_;
};

} // namespace vardun
