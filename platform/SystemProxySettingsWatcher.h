#pragma once

#include <QFileSystemWatcher>
#include <QTimer>

#include <functional>
#include <memory>

namespace vardun::platform {

// Tells when the desktop's proxy settings change (the user, another program
// or the helper): GNOME's through GSettings' change signals, KDE's
// kioslaverc through a watch of its file and folder (it is replaced, not
// written in place). A burst of changes gives one call, `settleDelay` after
// the last. Calls come on the thread's event loop, which must be the one
// GLib's default context runs in (Qt's on Linux).
class SystemProxySettingsWatcher {
public:
    explicit SystemProxySettingsWatcher(std::function<void()> onChange,
                                        std::chrono::milliseconds settleDelay = std::chrono::milliseconds(100));
    ~SystemProxySettingsWatcher();
    SystemProxySettingsWatcher(const SystemProxySettingsWatcher&) = delete;
    SystemProxySettingsWatcher& operator=(const SystemProxySettingsWatcher&) = delete;

    // Nothing happens when already watching; a failure is silent (then
    // nothing is watched, and a later start() tries again).
    void start();
    // A call still waiting for its delay is still made.
    void stop();
    bool isWatching() const { return watching_; }

private:
    void changed();
    void watchKioslaverc();

    std::function<void()> onChange_;
    QTimer settle_;
    std::unique_ptr<QFileSystemWatcher> files_;
    struct Gnome;
    std::unique_ptr<Gnome> gnome_;
    bool watching_ = false;
};

} // namespace vardun::platform
