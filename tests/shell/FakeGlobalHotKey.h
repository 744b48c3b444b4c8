#pragma once

#include "platform/GlobalHotKey.h"

#include <memory>
#include <vector>

namespace vardun::testing {

// A desktop's hot key that answers each grab as told (`answer`, or
// `grabbed` for an empty combination) and remembers what it was asked for.
class FakeGlobalHotKey final : public platform::GlobalHotKey {
public:
    struct Shared {
        platform::HotKeyGrab answer = platform::HotKeyGrab::grabbed;
        std::vector<QKeyCombination> asked;
        platform::GlobalHotKey* hotKey = nullptr;
    };

    explicit FakeGlobalHotKey(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) { shared_->hotKey = this; }
    ~FakeGlobalHotKey() override { shared_->hotKey = nullptr; }

    QString unavailableReason() const override { return {}; }
    platform::HotKeyGrab setShortcut(QKeyCombination combination) override
    {
        shared_->asked.push_back(combination);
        if (combination.key() == Qt::Key_unknown || combination.key() == Qt::Key(0))
            return platform::HotKeyGrab::grabbed;
        return shared_->answer;
    }

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace vardun::testing
