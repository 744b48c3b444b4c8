#include "foundation/widgets/SystemBeep.h"

#include <QApplication>

namespace vardun {

namespace {
std::function<void()>& replacement()
{
    static std::function<void()> beep;
    return beep;
}
} // namespace

void systemBeep()
{
    if (const auto& beep = replacement())
        beep();
    else
        QApplication::beep();
}

void setSystemBeepForTesting(std::function<void()> beep)
{
    replacement() = std::move(beep);
}

} // namespace vardun
