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
    if (!state_.value().note.isEmpty() && isUsableCombination(combination_))
        setCombination(combination_);
}

bool GlobalShortcut::isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_unknown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

bool GlobalShortcut::isUsableCombination(QKeyCombination combination)
{
    if (combination.key() == Qt::Key(0) || isModifierKey(combination.key()))
        return false;
    switch (combination.key()) {
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return false;
    default:
        break;
    }
    if (combination.key() >= Qt::Key_F1 && combination.key() <= Qt::Key_F35)
        return true;
    return bool(combination.keyboardModifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

void GlobalShortcut::setCombination(QKeyCombination combination)
{
    combination_ = combination;
    State state {hotKey_->unavailableReason(), {}};
    const bool empty = combination.key() == Qt::Key(0) || combination.key() == Qt::Key_unknown;
    if (!empty && !isUsableCombination(combination)) {
        // A stored Escape or bare letter is never grabbed.
        hotKey_->setShortcut(QKeyCombination());
        if (state.unavailableReason.isEmpty())
            state.note = QString::fromLatin1(kGlobalShortcutNeedsModifierNote);
        if (state != state_.value())
            state_.send(state);
        return;
    }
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
