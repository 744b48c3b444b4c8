#pragma once

#include <spawn.h>

namespace vardun::platform {

// The signals every program Vardun starts begins with: none blocked, and
// SIGPIPE at its default (Vardun ignores it; a pipeline in a launched shell
// must not).

// Sets them on spawn attributes already initialised, with a session of the
// child's own (POSIX_SPAWN_SETSID) besides.
void setChildSpawnSignals(posix_spawnattr_t& attributes);

// The same in a forked child before exec; async-signal-safe.
void resetSignalsInChild();

} // namespace vardun::platform
