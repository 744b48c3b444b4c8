#include "shell/GlobalShortcut.h"

namespace vardun {

GlobalShortcut::GlobalShortcut(std::unique_ptr<platform::GlobalHotKey> hotKey, std::function<void()> onActivated)
    : hotKey_(std::move(hotKey)), state_(State {hotKey_->unavailableReason(), {}})
{
    hotKey_->onActivated = std::move(onActivated);
}

GlobalShortcut::~GlobalShortcut()
{
    state_.send(Completion::finished());
}

void GlobalShortcut::retryIfRefused()
{
    if (!state_.value().note.isEmpty())
        setCombination(combination_);
}

void GlobalShortcut::setCombination(QKeyCombination combination)
{
    combination_ = combination;
    State state {hotKey_->unavailableReason(), {}};
    switch (hotKey_->setShortcut(combination)) {
    case platform::HotKeyGrab::taken:
        state.note = QString::fromLatin1(kGlobalShortcutTakenNote);
        break;
    case platform::HotKeyGrab::noKey:
        state.note = QString::fromLatin1(kGlobalShortcutNoKeyNote);
        break;
    case platform::HotKeyGrab::grabbed:
    case platform::HotKeyGrab::unavailable: // the reason says it all
        break;
    }
    if (state != state_.value())
        state_.send(state);
}

} // namespace vardun
