#pragma once

#include "foundation/alerts/Alert.h"

#include <cstdio>

namespace vardun {

// Alerts for a process without a display: each is written to a stream and
// answered with its last button, which in the shell's alerts is always the
// one that changes nothing ("Quit", or the only button of a notice).
class ConsoleAlertPresenter final : public AlertPresenter {
public:
    explicit ConsoleAlertPresenter(std::FILE* stream = stderr) : stream_(stream) {}
    int runModal(const Alert& alert) override;

private:
    std::FILE* stream_; // Not owned.
};

} // namespace vardun
