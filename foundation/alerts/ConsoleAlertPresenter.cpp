#include "foundation/alerts/ConsoleAlertPresenter.h"

namespace vardun {

int ConsoleAlertPresenter::runModal(const Alert& alert)
{
    std::fprintf(stream_, "%s\n", alert.messageText.toUtf8().constData());
    if (!alert.informativeText.isEmpty())
        std::fprintf(stream_, "%s\n", alert.informativeText.toUtf8().constData());
    if (alert.buttons.isEmpty()) {
        std::fflush(stream_);
        return Alert::firstButtonReturn;
    }
    std::fprintf(stream_, "(No display to ask on: \"%s\".)\n", alert.buttons.back().toUtf8().constData());
    std::fflush(stream_);
    return Alert::firstButtonReturn + static_cast<int>(alert.buttons.size()) - 1;
}

} // namespace vardun
