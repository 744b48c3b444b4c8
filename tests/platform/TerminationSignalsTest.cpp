#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

// A signal must end the process's event loops wherever it arrives: in the
// main loop, or in a loop of its own such as a start-up alert's, which runs
// before the main loop does.
TEST(TerminationSignalsDeathTest, EndEveryRunningEventLoop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int signal : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                vardun::platform::quitOnTerminationSignals(*QCoreApplication::instance());
                QTimer::singleShot(50, [signal] { std::raise(signal); });
                QTimer::singleShot(5000, [] { std::_Exit(1); }); // the signal was ignored
                QEventLoop nested;
                nested.exec();
                std::_Exit(7);
            },
            ::testing::ExitedWithCode(7), "")
            << "signal " << signal;
    }
}

} // namespace
