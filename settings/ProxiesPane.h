#pragma once

#include <QWidget>

#include <functional>

namespace vardun {

class PortField;

// The Proxies pane: the listening port and interfaces, the bypass list, and
// the button that opens the external proxies sheet.
class ProxiesPane : public QWidget {
    Q_OBJECT
public:
    explicit ProxiesPane(QWidget* parent = nullptr);

    PortField* portField() const { return port_; }
    // Opens the external proxies sheet (tests replace how it is shown).
    void openExternalProxies();
    void setSheetRunnerForTesting(std::function<void(QWidget* sheet)> run) { runSheet_ = std::move(run); }

private:
    PortField* port_ = nullptr;
    std::function<void(QWidget* sheet)> runSheet_;
};

} // namespace vardun
