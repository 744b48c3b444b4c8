#include "platform/ChildSignals.h"

#include <csignal>

namespace vardun::platform {

void setChildSpawnSignals(posix_spawnattr_t& attributes)
{
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaultSignals;
    sigemptyset(&defaultSignals);
    sigaddset(&defaultSignals, SIGPIPE);
    // Ignored SIGCHLD would pass on through exec: the child's own children
    // would leave no exit status to wait for.
    sigaddset(&defaultSignals, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaultSignals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

void resetSignalsInChild()
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGCHLD, SIG_DFL);
}

} // namespace vardun::platform
